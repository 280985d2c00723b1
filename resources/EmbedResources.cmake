# Writes a C++ source holding each input file as a byte array under its file name.
# Called with -DOUTPUT=<file.cpp> -DINPUTS=<path|path|...>.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(arrays "")
set(entries "")
set(index 0)
foreach(path ${inputs})
    get_filename_component(name ${path} NAME)
    file(READ ${path} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char Resource${index}[] = {\n    ${bytes}\n};\n")
    string(APPEND entries "    {\"${name}\", Resource${index}, sizeof(Resource${index})},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from the files in resources/ at build time; do not edit.
#include \"resources/internal/ResourceTable.h\"

namespace {
${arrays}}  // namespace

const EmbeddedResource EmbeddedResources[] = {
${entries}};
const size_t EmbeddedResourceCount = ${index};
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
