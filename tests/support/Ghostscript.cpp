/*
 * Runs a PostScript file through the ghostscript executable under a time limit, and reports what
 * it printed and how it exited. Before the file runs, showpage is redefined to print a marker;
 * after it, commands report operands or dictionaries left on the stacks. When a page size is
 * given, the page is also rendered to a raw PPM in a temporary directory and parsed back into RGB.
 */
#include "Ghostscript.h"

#include <cstdint>
#include <vector>

#include "support/TempFile.h"

namespace {

constexpr int TimeoutSeconds = 20; // a PostScript loop that never ends must not hang the test

const std::vector<std::string> CommonArguments = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};

} // namespace

PageRun RunPostScriptPage(const std::string& path, std::optional<PageSize> render)
{
    TempDir dir;
    const std::string output = dir.File("page.ppm");
    std::vector<std::string> args = CommonArguments;
    args.push_back("-dNOEPS");
    // The redefinition prints the marker and flushes. When rendering, //showpage is an immediately
    // evaluated name, so it calls the original operator rather than the new definition.
    std::string showpage = "/showpage {(SHOWPAGE-OK\\n) print flush";
    if (render) {
        args.insert(args.end(),
            {"-sDEVICE=ppmraw", "-r72",
                "-g" + std::to_string(render->width) + "x" + std::to_string(render->height),
                "-sOutputFile=" + output});
        showpage.append(" //showpage");
    } else {
        args.push_back("-dNODISPLAY");
    }
    showpage.append("} bind def");
    // Order matters here. The first -c defines the new showpage before -f runs the file, and the
    // second -c runs the stack checks after the file ends.
    args.insert(args.end(),
        {"-c", showpage, "-f", path, "-c",
            "count 0 ne {(STACK-NOT-EMPTY\\n) print} if "
            "countdictstack 3 ne {(DICTSTACK-UNBALANCED\\n) print} if flush"});
    PageRun page;
    page.run = RunOracle(Ghostscript, args, {}, TimeoutSeconds);
    // The image is read only after a zero exit code, so a failed run leaves render empty.
    if (render && page.run.exitCode == 0) {
        const std::vector<uint8_t> bytes = ReadFileBytes(output);
        page.render = ParsePnm(std::string(bytes.begin(), bytes.end()));
    }
    return page;
}

OracleResult RunBoundingBoxDevice(const std::string& path)
{
    std::vector<std::string> args = CommonArguments;
    args.insert(args.end(), {"-sDEVICE=bbox", path});
    return RunOracle(Ghostscript, args, {}, TimeoutSeconds);
}
