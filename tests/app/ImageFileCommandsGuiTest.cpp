// The File menu's image commands against a preview fed by a manual-clock synthetic camera.
#include "app/ImageFileCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "app/CameraPreview.h"
#include "app/PelorinMainFrame.h"
#include "camera/CameraDriver.h"
#include "camera/CameraInput.h"
#include "camera/CameraTool.h"
#include "formats/ImageFormatList.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/GuiTest.h"
#include "support/SyntheticCameras.h"
#include "support/TempFile.h"

namespace {

// Camera frames are 64 x 48. Every saved copy and every loaded-back raster is checked against this
// size; the depth of 16 is passed to SetVideoMode in SetUp.
constexpr int FrameWidth = 64;
constexpr int FrameHeight = 48;
constexpr int CameraDepth = 16;
// Every message box the tests expect is matched against this caption as well as its text.
constexpr char Caption[] = "Tamberlo";
// These texts are matched exactly, and longer messages are built by appending lines to them.
constexpr char NoRasterText[] = "Cannot create temporary image raster.";
constexpr char CannotSaveText[] = "Cannot save image into a file specified";
constexpr char LoadFailedText[] = "Image load failed or image is empty!";
// Lossy families: their round trip is judged by the mean difference per channel.
const std::set<std::string> LossyExtensions = {"JPG", "JPEG", "WEBP"};
// This is a bound on the mean absolute difference per channel, in 0 to 255 levels. For a 64 x 48
// frame, the summed difference is divided by 3 x 3072 = 9216 and must stay at or below 6.
constexpr double LossyMeanTolerance = 6.0;
// Packed colours hold red in the low byte, green at bit 8 and blue at bit 16.
constexpr uint32_t ByteMask = 0xFF;
constexpr int GreenShift = 8;
constexpr int BlueShift = 16;
// HalfLevel is the grey at or above which a one-bit file is expected to keep white.
constexpr uint32_t HalfLevel = 128;
constexpr uint32_t FullLevel = 255;

// Channel(0x00FF00, GreenShift) gives 0xFF; the mask drops the channels above the requested one.
uint32_t Channel(uint32_t packed, int shift)
{
    return (packed >> shift) & ByteMask;
}

// Pack(200, 100, 50) gives 0x3264C8.
uint32_t Pack(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << GreenShift | b << BlueShift;
}

// The colour a file of the loaded depth keeps of `colour`: grey is the channel mean, one bit
// per pixel keeps the top bit of that grey.
uint32_t KeptColour(uint32_t colour, const Raster2DAbstract& loaded)
{
    // A raster with more than one channel, or a single channel of 24 bits, is expected to keep the
    // colour exactly.
    if (loaded.GetChannels() != 1 || loaded.GetBitsPerPixel() == 24) // 24-bit samples show colour
        return colour;
    // This is integer division, so the mean truncates: Pack(200, 100, 50) gives (200 + 100 + 50) /
    // 3 = 116.
    uint32_t grey = (Channel(colour, 0) + Channel(colour, GreenShift) + Channel(colour, BlueShift)) / 3;
    // At one bit, a grey of 116 falls below 128 and becomes black, while a grey of 128 becomes
    // white.
    if (loaded.GetBitsPerPixel() == 1)
        grey = grey >= HalfLevel ? FullLevel : 0;
    return Pack(grey, grey, grey);
}

// The saved pictures' colours, packed as ImageFrame::GetPixelRGB gives them.
std::vector<uint32_t> Colours(Raster2DAbstract* raster)
{
    // Colours reads through an ImageFrame so that the colours come out packed the same way for
    // every raster depth.
    ImageFrame frame;
    frame.AttachRaster(raster);
    std::vector<uint32_t> colours;
    // The order is row-major: Rows is the height and Size is the width, as the size assertions
    // compare them with FrameHeight and FrameWidth.
    for (uint32_t y = 0; y < raster->Rows; ++y)
        for (uint32_t x = 0; x < raster->Size; ++x)
            colours.push_back(frame.GetPixelRGB(y, x));
    return colours;
}

// A binary PPM with the given 8-bit RGB pixels.
std::vector<uint8_t> PpmBytes(int width, int height, const std::vector<uint8_t>& rgb)
{
    // For a 3 x 2 picture, the header is "P6\n3 2\n255\n" and the raw samples follow directly
    // after it.
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // The rgb bytes are appended as given, with no check that they hold width x height x 3 values.
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    return bytes;
}

// The main window as the commands see it: a "&Stop image" item that counts its commands, a
// status bar and the first preview in a nested sizer.
class CommandWindow : public wxFrame {
public:
    // The preview is built on the given tool, so the tool must already have its Device set when a
    // camera is wanted.
    explicit CommandWindow(CameraTool* tool)
        : wxFrame(nullptr, wxID_ANY, "commands")
    {
        auto* menu = new wxMenu;
        // Tests clear the check on this item, then read the record kept by the binding below to
        // see whether a command selected it and whether the item was checked at that moment.
        menu->AppendCheckItem(IdStopImage1, "&Stop image");
        auto* bar = new wxMenuBar;
        bar->Append(menu, "&View");
        SetMenuBar(bar);
        CreateStatusBar(1);
        // The preview is the only child whose contents the tests read back.
        preview = new CameraPreview(this, tool);
        auto* inner = new wxBoxSizer(wxHORIZONTAL);
        // wxSHAPED keeps the item's aspect ratio. previewItem is kept so tests can read the ratio
        // set after loading an image, for example 3 / 2 = 1.5.
        previewItem = inner->Add(preview, 1, wxSHAPED | wxALL, 0);
        auto* outer = new wxBoxSizer(wxHORIZONTAL);
        // The preview sits inside an inner sizer that the outer sizer expands.
        outer->Add(inner, 1, wxEXPAND);
        SetSizer(outer);
        // Each command on the stop item appends the check state it saw, so the vector's length
        // counts commands and each value shows the state at that command.
        Bind(
            wxEVT_MENU,
            [this](
                wxCommandEvent&) { stopCheckedAtCommand.push_back(GetMenuBar()->IsChecked(IdStopImage1)); },
            IdStopImage1);
    }

    CameraPreview* preview = nullptr;
    wxSizerItem* previewItem = nullptr;
    std::vector<bool> stopCheckedAtCommand;
};

class ImageFileCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The same call ends TearDown, so every test starts and ends with it.
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
        // dynamic_cast yields null if device 0 is not a CameraInput; the assertion then ends
        // SetUp.
        device = dynamic_cast<CameraInput*>(CameraManagerDriver.GetDevice(0, 0));
        ASSERT_NE(device, nullptr);
        // The mode must be set before Start so the camera delivers 64 x 48 frames.
        device->SetVideoMode(FrameWidth, FrameHeight, CameraDepth, 0.0);
        ASSERT_TRUE(device->Start());
        // The tool needs its device before the window is built, because CameraPreview takes the
        // tool in its constructor.
        tool.Device = device;
        window = new CommandWindow(&tool);
    }
    void TearDown() override
    {
        // Destroy defers deletion of a top-level window, so pending events are run to finish it
        // before the devices are released.
        window->Destroy();
        guitest::RunPendingEvents();
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
    }

    // One camera picture converted in `viewMode` into the preview's raster.
    void ShowCameraPicture(int viewMode)
    {
        // The view mode is set first, so that UpdateImage converts the delivered frame in that
        // mode.
        window->preview->SetViewMode(viewMode);
        // The manual camera delivers only when asked, so exactly one frame reaches the preview
        // here.
        ASSERT_EQ(cameras.BoundFilter(0)->DeliverFrames(1), 1);
        ASSERT_TRUE(window->preview->UpdateImage(true));
    }

    // There is one manual camera with a single 64 x 48 YUY2 mode. Being a member, it exists before
    // SetUp runs and is destroyed only after TearDown.
    SyntheticCameraRegistration cameras {
        {ManualCamera({ModeOf(MEDIASUBTYPE_YUY2, FrameWidth, FrameHeight)}, L"Commands")}};
    CameraInput* device = nullptr;
    CameraTool tool;
    CommandWindow* window = nullptr;
    // All files the tests write go under this temporary directory.
    TempDir dir;
};

// Whether the entry's writer accepts a frame of the depth the save command copies into.
bool WriterTakesDepth(const ImageFormatEntry& entry, int bits, const std::string& probePath)
{
    // The probe is a blank 4 x 4 raster: RGB for 24 bits, grey of the given depth otherwise. Only
    // SaveOk counts as acceptance, and the probe file is written to probePath.
    ImageFrame frame;
    frame.AttachRaster(bits == 24 ? MakeRaster2DRGB(Rgb8Code, 4, 4) : MakeRaster2D(GreyCode(bits), 4, 4));
    return SaveWith(entry, probePath.c_str(), frame) == SaveOk;
}

// A 16 x 16 picture of the depth in four solid quarters: red, green, blue and grey in colour, four
// grey levels in grey, black and white in one bit.
ImageFrame ProbePicture(int bits)
{
    constexpr uint32_t Side = 16;
    const uint32_t colours[][4] = {
        {Pack(255, 0, 0), Pack(0, 255, 0), Pack(0, 0, 255), Pack(128, 128, 128)},
        {0, 0x555555, 0xAAAAAA, 0xFFFFFF},
        {0, 0xFFFFFF, 0xFFFFFF, 0},
    };
    // The depth selects a palette row: 24 selects row 0, 8 selects row 1, and any other depth, 1
    // included, selects row 2.
    const auto& quarters = colours[bits == 24 ? 0 : bits == 8 ? 1 : 2];
    ImageFrame frame;
    frame.AttachRaster(
        bits == 24 ? MakeRaster2DRGB(Rgb8Code, Side, Side) : MakeRaster2D(GreyCode(bits), Side, Side));
    for (uint32_t y = 0; y < Side; ++y)
        for (uint32_t x = 0; x < Side; ++x) {
            // The quarter index is 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right; for
            // example, y = 10 and x = 3 gives 2.
            const uint32_t colour = quarters[(y >= Side / 2) * 2 + (x >= Side / 2)];
            // At 8 bits the low byte is stored, so 0x555555 becomes 0x55. At 1 bit only the low
            // bit is stored, so white becomes 1.
            frame.SetPixel(y, x, bits == 24 ? colour : bits == 8 ? colour & ByteMask : colour & 1);
        }
    return frame;
}

// The mean colour of each quarter of a 16 x 16 picture, in the order the probe fills them.
std::vector<double> QuarterMeans(const ImageFrame& picture)
{
    constexpr uint32_t Half = 8;
    // Means are laid out as quarter x 3 + channel, with red, green and blue for each quarter.
    std::vector<double> means(4 * 3);
    for (uint32_t y = 0; y < 2 * Half; ++y)
        for (uint32_t x = 0; x < 2 * Half; ++x) {
            // Each pixel adds one sixty-fourth of its channel value, so the 64 pixels of a quarter
            // sum to its mean. For example, the grey quarter of the colour probe gives 128 in each
            // channel.
            const uint32_t colour = picture.GetPixelRGB(y, x);
            const size_t quarter = (y >= Half) * 2 + (x >= Half);
            for (size_t c = 0; c < 3; ++c)
                means[quarter * 3 + c]
                    += Channel(colour, static_cast<int>(c) * GreenShift) / double {Half * Half};
        }
    return means;
}

// Whether the entry's writer takes a picture of this depth and the file reads back with each
// quarter of the probe in its colour, within a lossy writer's reach.
bool WriterKeepsProbe(const ImageFormatEntry& entry, int bits, const std::string& probePath)
{
    // Each quarter's channel mean may drift by up to 24 levels, which lets lossy writers pass
    // while a quarter of the wrong colour fails.
    constexpr double Reach = 24;
    const ImageFrame probe = ProbePicture(bits);
    // A writer whose entry has no loader cannot be checked by reading back, so it does not count
    // as keeping the picture.
    if (SaveWith(entry, probePath.c_str(), probe) != SaveOk || !entry.Load)
        return false;
    const ImageFrame read = LoadWith(entry, probePath.c_str());
    // A missing raster or a read-back of a different size fails before the means are compared.
    if (!read.Raster || read.Raster->Size != probe.Raster->Size || read.Raster->Rows != probe.Raster->Rows)
        return false;
    const std::vector<double> kept = QuarterMeans(read), made = QuarterMeans(probe);
    for (size_t i = 0; i < kept.size(); ++i)
        if (std::abs(kept[i] - made[i]) > Reach)
            return false;
    return true;
}

// The refusal's last line: the extensions offered for saving whose writers keep a picture of this
// depth, in list order.
std::string KeepingExtensionsLine(int bits, const std::string& probeStem)
{
    std::string line;
    // Each entry is probed by actually saving a file named probeStem.EXT. The extension is taken
    // without its first character, the leading dot. Names are joined with ", ", for example "PPM,
    // PNG"; if none qualify, the line ends right after ": ".
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->GetNext())
        if (OfferedForSaving(*entry)
            && WriterKeepsProbe(*entry, bits, probeStem + "." + (entry->Extension + 1)))
            line += (line.empty() ? "" : ", ") + std::string(entry->Extension + 1);
    return "\nFile extensions that keep the picture: " + line;
}

TEST_F(ImageFileCommandsTest, SavedViewsLoadBackThroughEveryWriter)
{
    const struct {
        const char* name;
        // Each row gives the view used for conversion, the view active when saving and the bit
        // depth of the saved copy. The loaded-image and no-view rows convert in colour and are
        // expected to save 24 bits.
        int convertedIn; // the view the camera picture is converted in
        int savedIn; // the view at saving time
        int savedBits; // bits per pixel of the saved copy
    } views[] = {
        {"grey", ViewGrey, ViewGrey, 8},
        {"thresholded", ViewThreshold, ViewThreshold, 1},
        {"colour", ViewColour, ViewColour, 24},
        {"loaded image", ViewColour, ViewLoadedImage, 24},
        {"no view", ViewColour, ViewNone, 24},
    };
    int writers = 0;
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        ShowCameraPicture(view.convertedIn);
        window->preview->SetViewMode(view.savedIn);
        const std::vector<uint32_t> shown = Colours(window->preview->GetRaster());
        // The count restarts for each view, so the check after the loop counts the writers tried
        // for the last view.
        writers = 0;
        for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->GetNext()) {
            // Entries not offered for saving, or without a loader, are skipped because their
            // output cannot be read back.
            if (!OfferedForSaving(*entry) || !entry->Load)
                continue;
            ++writers;
            const std::string extension = entry->Extension + 1;
            SCOPED_TRACE(extension);
            const std::string path
                = dir.File(std::string("saved-") + std::to_string(view.savedIn) + "." + extension);
            if (!WriterTakesDepth(*entry, view.savedBits, dir.File("probe." + extension))) {
                // A writer may decline a depth it cannot hold: the command then says so, and what would.
                guitest::ExpectMessageBox(std::string(CannotSaveText) + "\n" + extension
                        + " files cannot hold a picture of " + std::to_string(view.savedBits)
                        + " bits per pixel." + KeepingExtensionsLine(view.savedBits, dir.File("probe")),
                    Caption);
                EXPECT_FALSE(SavePreviewImage(window->preview, wxString::FromUTF8(path)));
                continue;
            }
            // From here on, the writer accepts the depth and saving must succeed.
            ASSERT_TRUE(SavePreviewImage(window->preview, wxString::FromUTF8(path)));

            const ImageFrame loaded = LoadImageFile(path.c_str());
            ASSERT_NE(loaded.Raster, nullptr);
            ASSERT_EQ(loaded.Raster->Size, static_cast<uint32_t>(FrameWidth));
            ASSERT_EQ(loaded.Raster->Rows, static_cast<uint32_t>(FrameHeight));
            // Only QZG is required to keep the exact bit depth; other formats may store the
            // picture at another depth.
            if (extension == "QZG") {
                EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), view.savedBits);
            }
            const std::vector<uint32_t> read = Colours(loaded.Raster);
            double difference = 0;
            size_t mismatches = 0;
            for (size_t i = 0; i < shown.size(); ++i) {
                // The expected colour follows the depth the file was read back in. For example,
                // Pack(200, 100, 50) read from a single-channel 8-bit file should come back as
                // grey 116.
                const uint32_t kept = KeptColour(shown[i], *loaded.Raster);
                mismatches += kept != read[i];
                for (int shift : {0, GreenShift, BlueShift})
                    difference += std::abs(
                        static_cast<int>(Channel(kept, shift)) - static_cast<int>(Channel(read[i], shift)));
            }
            // Lossy families are judged by the mean channel difference; every other format must
            // match pixel for pixel.
            if (LossyExtensions.contains(extension)) {
                EXPECT_LE(difference / (3.0 * static_cast<double>(shown.size())), LossyMeanTolerance);
            } else {
                EXPECT_EQ(mismatches, 0u);
            }
        }
    }
    EXPECT_GE(writers, 4) << "QZG, PBM, PGM and PPM at least";
}

TEST_F(ImageFileCommandsTest, SaveFailuresAreReported)
{
    ShowCameraPicture(ViewColour);
    // This computes the list every refusal below ends with, for a 24-bit colour picture.
    const std::string holding = KeepingExtensionsLine(24, dir.File("probe"));
    {
        // Extensions the user can type, none that turns colour into black and white or grey.
        std::vector<std::string> listed;
        // The list is parsed from the text after ": ". std::ws drops the space that follows each
        // comma.
        std::istringstream items(holding.substr(holding.find(": ") + 2));
        for (std::string item; std::getline(items >> std::ws, item, ',');)
            listed.push_back(item);
        // Each listed extension must resolve to a writer when it ends a file name the user types.
        for (const std::string& extension : listed)
            EXPECT_NE(FindImageWriter(("x." + extension).c_str()), nullptr) << extension;
        for (const char* kept : {"PPM", "PNG", "BMP"})
            EXPECT_NE(std::ranges::find(listed, kept), listed.end()) << kept;
        for (const char* lost : {"PBM", "PGM", "WBMP"})
            EXPECT_EQ(std::ranges::find(listed, lost), listed.end()) << lost;
    }
    const struct {
        const char* name;
        bool withPreview;
        bool writerIn;
        std::string path;
        std::string message;
    } cases[] = {
        {"no preview", false, false, dir.File("a.PPM"), NoRasterText},
        {"a writer holds the raster", true, true, dir.File("b.PPM"), NoRasterText},
        {"no writer for the extension", true, false, dir.File("c.nosuchext"),
            std::string(CannotSaveText) + "\nFiles ending in .nosuchext have no writer." + holding},
        {"no extension", true, false, dir.File("d"),
            std::string(CannotSaveText) + "\nThe file name has no extension." + holding},
        {"missing folder: no other format helps", true, false, dir.File("missing/e.PPM"),
            std::string(CannotSaveText) + "\nThe file cannot be written there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<WriteMark> writer;
        // The write mark is held over the preview raster for the whole save. Being declared in the
        // loop, it is released at the end of each case.
        if (c.writerIn)
            writer.emplace(*window->preview->GetRaster());
        // The expected box is registered before the call so the message can be matched when it is
        // shown.
        guitest::ExpectMessageBox(c.message, Caption);
        EXPECT_FALSE(SavePreviewImage(c.withPreview ? window->preview : nullptr, wxString::FromUTF8(c.path)));
        // No expected dialog may be left pending, so each case must show exactly its message.
        EXPECT_EQ(guitest::PendingDialogs(), 0);
        // Every failure must leave no file at the requested path.
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
}

// The position of the save dialog's filter with these patterns.
int SaveFilterIndex(const wxString& patterns)
{
    wxArrayString descriptions;
    wxArrayString filters;
    // The save wildcard is split into description and pattern lists; Index yields wxNOT_FOUND when
    // no filter has these patterns.
    wxParseCommonDialogsFilter(SaveImageWildcard(), descriptions, filters);
    return filters.Index(patterns);
}

TEST_F(ImageFileCommandsTest, NameWithoutExtensionTakesTheChosenFilters)
{
    ShowCameraPicture(ViewColour);
    // A real folder with a dot in its name lets the test check that the folder's dot is not taken
    // as the file's extension.
    std::filesystem::create_directory(dir.File("folder.d"));
    const struct {
        const char* name;
        const char* typed;
        const char* filter;
        const char* saved; // nothing: the path stays and saving it is refused
    } cases[] = {
        {"no extension", "plain", "*.ppm;*.PPM", "plain.ppm"},
        {"a trailing dot", "dot.", "*.pgm;*.PGM", "dot.pgm"},
        {"a dotted folder", "folder.d/inner", "*.ppm;*.PPM", "folder.d/inner.ppm"},
        {"an extension of its own", "own.pgm", "*.ppm;*.PPM", "own.pgm"},
        {"any file", "bare", "*", nullptr},
    };
    const wxString wildcard = SaveImageWildcard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int filter = SaveFilterIndex(c.filter);
        ASSERT_NE(filter, wxNOT_FOUND);
        // The chosen filter's extension is added only when the typed name has none, as in "plain"
        // becoming "plain.ppm". The "any file" filter adds nothing.
        const wxString path = WithFilterExtension(wxString::FromUTF8(dir.File(c.typed)), wildcard, filter);
        EXPECT_EQ(path.utf8_string(), dir.File(c.saved ? c.saved : c.typed));
        // A name that stays without an extension must be refused with the usual list of keeping
        // extensions.
        if (!c.saved)
            guitest::ExpectMessageBox(std::string(CannotSaveText) + "\nThe file name has no extension."
                    + KeepingExtensionsLine(24, dir.File("probe")),
                Caption);
        EXPECT_EQ(SavePreviewImage(window->preview, path), c.saved != nullptr);
    }
    // Filter indices outside the wildcard, such as -1 or 1000, leave the name unchanged.
    for (const int missingFilter : {-1, 1000})
        EXPECT_EQ(WithFilterExtension("plain", wildcard, missingFilter), "plain") << missingFilter;
    // An empty name stays empty.
    EXPECT_EQ(WithFilterExtension("", wildcard, 0), "");
}

TEST_F(ImageFileCommandsTest, CompletedNameOfAnExistingFileIsReplacedOnlyWhenTheUserAgrees)
{
    const wxString wildcard = SaveImageWildcard();
    const int filter = SaveFilterIndex("*.ppm;*.PPM");
    ASSERT_NE(filter, wxNOT_FOUND);
    const wxString typed = wxString::FromUTF8(dir.File("shot"));
    const wxString completed = wxString::FromUTF8(dir.File("shot.ppm"));
    // No file exists yet, so the name is completed without any question being asked.
    EXPECT_EQ(ConfirmedSavePath(window, typed, wildcard, filter), completed) << "no file, no question";

    // From here on, shot.ppm exists, so the completed name must be confirmed.
    WriteFileText(dir.File("shot.ppm"), "kept");
    const wxString question = "File 'shot.ppm' already exists, do you really want to overwrite it?";
    const struct {
        int answer;
        wxString path;
    } answers[] = {{wxID_NO, wxString()}, {wxID_YES, completed}};
    for (const auto& a : answers) {
        guitest::ExpectMessageBox(question, Caption, a.answer);
        EXPECT_EQ(ConfirmedSavePath(window, typed, wildcard, filter), a.path) << a.answer;
        EXPECT_EQ(guitest::PendingDialogs(), 0);
    }
    // The dialog asked about the name it was given itself.
    EXPECT_EQ(ConfirmedSavePath(window, completed, wildcard, filter), completed);
}

// These do-nothing handlers let test entries be registered without real codecs; SaveNothing always
// reports success.
void ReadNothing(ByteSource&, LoadBudget&)
{
}

int SaveNothing(OutputFile&, const ImageFrame&)
{
    return SaveOk;
}

// Designated initialisation leaves the handler members that are not named value-initialised, so
// each of these handlers offers only the member it names.
constexpr ImageFormatHandler NothingReader {.read = ReadNothing};
constexpr ImageFormatHandler NothingWriter {.write = SaveNothing};
constexpr ImageFormatHandler NothingReaderWriter {.read = ReadNothing, .write = SaveNothing};

TEST(ImageFileWildcards, ListFormatsInListOrderWithBothCases)
{
    // Registered last, these entries head the list, the last one first; the variant shadows the
    // PPM writer registered before it.
    const ImageFormatEntry both(".ZQX", Codec::Raw, 0, &NothingReaderWriter, &NothingReaderWriter);
    // This entry has a writer but no reader and carries the label "Shadow". It must appear in the
    // save list only, and it replaces the PPM label there.
    const ImageFormatEntry shadowing(".PPM", Codec::Raw, 0, nullptr, &NothingWriter, "Shadow");
    // An entry with only a reader must appear in the load wildcard but never in the save wildcard.
    const ImageFormatEntry readerOnly(".ZQR", Codec::Raw, 0, &NothingReader, nullptr);
    // An entry with an empty extension must not add an empty description or pattern to either
    // wildcard.
    const ImageFormatEntry noExtension("", Codec::Raw, 0, &NothingReaderWriter, &NothingReaderWriter);

    const std::string save = SaveImageWildcard().utf8_string();
    // Each filter pairs an upper-case label with both lower-case and upper-case patterns.
    EXPECT_TRUE(save.starts_with("Shadow file (*.PPM)|*.ppm;*.PPM|ZQX file (*.ZQX)|*.zqx;*.ZQX|")) << save;
    EXPECT_TRUE(save.ends_with("|Any file (*)|*")) << save;
    EXPECT_NE(save.find("|PGM file (*.PGM)|*.pgm;*.PGM|"), std::string::npos) << save;
    EXPECT_EQ(save.find("PPM file"), std::string::npos) << "a shadowed writer is offered: " << save;
    EXPECT_EQ(save.find("ZQR"), std::string::npos) << save;

    // The load list starts with "Any file (*.*)", while the save list ends with "Any file (*)".
    const std::string load = LoadImageWildcard().utf8_string();
    EXPECT_TRUE(
        load.starts_with("Any file (*.*)|*.*|ZQR file (*.ZQR)|*.zqr;*.ZQR|ZQX file (*.ZQX)|*.zqx;*.ZQX|"))
        << load;
    EXPECT_NE(load.find("|PPM file (*.PPM)|*.ppm;*.PPM"), std::string::npos) << load;
    EXPECT_EQ(load.find("Shadow"), std::string::npos) << load;

    for (const std::string& wildcard : {save, load}) {
        SCOPED_TRACE(wildcard);
        // N description and pattern pairs need 2N - 1 separators, an odd count; "A|a|B|b" has 3.
        EXPECT_EQ(std::count(wildcard.begin(), wildcard.end(), '|') % 2, 1) << "description|pattern pairs";
        EXPECT_EQ(wildcard.find("||"), std::string::npos) << "an empty description or pattern";
    }
}

TEST(ImageFileWildcards, EveryOfferedExtensionSavesWithItsOwnEntry)
{
    const std::string save = SaveImageWildcard().utf8_string();
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->GetNext()) {
        // *entry->Extension is the first character, so entries with an empty extension are skipped
        // along with entries that have no writer.
        if (!entry->Save || !*entry->Extension)
            continue;
        const std::string extension = entry->Extension + 1;
        SCOPED_TRACE(extension);
        const bool listed = save.find("(*." + extension + ")|") != std::string::npos;
        EXPECT_TRUE(listed) << "every extension with a writer is offered once";
        // An entry's label is its variant name when it has one, otherwise its extension.
        const std::string label = entry->Variant ? entry->Variant : extension;
        const bool ownLabel = save.find(label + " file (*." + extension + ")|") != std::string::npos;
        // An entry's own label must appear exactly when it is the writer found for its extension,
        // so a shadowed entry never shows its label.
        EXPECT_EQ(ownLabel, FindImageWriter(("x." + extension).c_str()) == entry);
    }
}

// A 3 x 2 picture of distinct colours, as a binary PPM, and its colours in row order.
const std::vector<uint8_t> LoadedRgb
    = {200, 100, 50, 10, 20, 30, 255, 0, 0, 0, 255, 0, 0, 0, 255, 90, 90, 90};
constexpr int LoadedWidth = 3;
constexpr int LoadedHeight = 2;

// The colours come from the bytes taken three at a time, so the first pixel is Pack(200, 100, 50).
std::vector<uint32_t> LoadedColours()
{
    std::vector<uint32_t> colours;
    for (size_t i = 0; i < LoadedRgb.size(); i += 3)
        colours.push_back(Pack(LoadedRgb[i], LoadedRgb[i + 1], LoadedRgb[i + 2]));
    return colours;
}

TEST_F(ImageFileCommandsTest, LoadedImageIsShownInTheFirstPreview)
{
    const std::string path = dir.File("picture.ppm");
    WriteFileBytes(path, PpmBytes(LoadedWidth, LoadedHeight, LoadedRgb));
    const struct {
        const char* name;
        int viewMode;
        int filter;
        int channels; // of the raster painting shows
    } cases[] = {
        {"colour view", ViewColour, 0, 3},
        {"grey view: the raster keeps its depth", ViewGrey, 0, 1},
        {"filter on: shown through the filtered raster", ViewColour, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraPreview& preview = *window->preview;
        // The filter setting is applied before the camera picture is shown, so both the shown
        // picture and the load go through it.
        preview.Filter = c.filter;
        ShowCameraPicture(c.viewMode);
        // X is given a number so that the test can see the load turn it into NaN.
        tool.X.Set(0.5);
        window->stopCheckedAtCommand.clear();
        // The stop item starts unchecked, so the recorded value shows that the load checked it.
        window->GetMenuBar()->Check(IdStopImage1, false);

        ASSERT_TRUE(LoadImageIntoPreview(*window, &preview, wxString::FromUTF8(path)));

        // With a filter on, painting uses the filtered raster, so that raster is the one checked.
        Raster2DAbstract* shown = c.filter ? preview.Filtered.get() : preview.GetRaster();
        ASSERT_NE(shown, nullptr);
        // The grey view keeps one channel, so the colours are expected as their truncated means,
        // for example 116 for Pack(200, 100, 50).
        EXPECT_EQ(shown->GetChannels(), c.channels);
        ASSERT_EQ(shown->Size, static_cast<uint32_t>(LoadedWidth));
        ASSERT_EQ(shown->Rows, static_cast<uint32_t>(LoadedHeight));
        std::vector<uint32_t> expected;
        for (uint32_t colour : LoadedColours())
            expected.push_back(KeptColour(colour, *shown));
        EXPECT_EQ(Colours(shown), expected);
        EXPECT_EQ(preview.GetViewMode(), ViewLoadedImage);
        EXPECT_EQ(window->GetStatusBar()->GetStatusText(0).utf8_string(), "Image loaded: " + path);
        // The load must send exactly one stop command, and the item must already be checked when
        // that command arrives.
        EXPECT_EQ(window->stopCheckedAtCommand, std::vector<bool> {true});
        EXPECT_TRUE(std::isnan(tool.X.Get()));
        // The shaped sizer item takes the loaded picture's ratio: 3 / 2 = 1.5.
        EXPECT_FLOAT_EQ(window->previewItem->GetRatio(), static_cast<float>(LoadedWidth) / LoadedHeight);
        EXPECT_TRUE(preview.IsShown());
    }
}

TEST_F(ImageFileCommandsTest, PaletteImagesLoadInTheirColours)
{
    // One 16-colour picture in three palette files, and its colours as a PPM (made by ImageMagick).
    const std::string data = PELORIN_TEST_DATA_DIR "/app/";
    // The PPM file gives the reference colours that each palette file must reproduce.
    const ImageFrame expected = LoadImageFile((data + "palette.ppm").c_str());
    ASSERT_NE(expected.Raster, nullptr);
    for (const char* name : {"palette.gif", "palette.png", "palette.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = data + name;
        // Each file must really load as a palette image, so the colour comparison covers palette
        // expansion.
        ASSERT_EQ(LoadImageFile(path.c_str()).GetKind(), ImageFrame::KindPalette);
        CameraPreview& preview = *window->preview;
        // A camera picture is shown first, so each load replaces a camera picture.
        ShowCameraPicture(ViewColour);
        ASSERT_TRUE(LoadImageIntoPreview(*window, &preview, wxString::FromUTF8(path)));
        EXPECT_EQ(Colours(preview.GetRaster()), Colours(expected.Raster));
    }
}

// A preview that has shown nothing, without a camera or with one whose frames it never took (a
// camera hidden since start-up), saves nothing and says so before any file dialog; once it has
// shown a picture, that picture is saved.
TEST_F(ImageFileCommandsTest, APreviewThatHasShownNoPictureSavesNothing)
{
    // A default CameraTool has no device, standing for a window without a camera.
    CameraTool noCamera;
    const std::string picture = dir.File("picture.ppm");
    WriteFileBytes(picture, PpmBytes(LoadedWidth, LoadedHeight, LoadedRgb));
    const struct {
        const char* name;
        CameraTool* tool;
        const char* message;
        std::function<void(CommandWindow&)> showPicture;
    } cases[] = {
        {"no camera: a loaded image", &noCamera, "There is no picture to save: no camera is connected here.",
            [&](CommandWindow& window) {
                ASSERT_TRUE(LoadImageIntoPreview(window, window.preview, wxString::FromUTF8(picture)));
            }},
        {"a camera whose frames were not taken: its next frame", &tool,
            "There is no picture to save: this camera has not shown one yet.",
            [&](CommandWindow& window) {
                ASSERT_EQ(cameras.BoundFilter(0)->DeliverFrames(1), 1);
                ASSERT_TRUE(window.preview->UpdateImage(true));
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window is used because the fixture's window has already shown a camera picture in
        // SetUp's preview.
        auto* fresh = new CommandWindow(c.tool);
        // Both the command and the direct save must refuse with the same message; each refusal
        // needs its own expected box.
        guitest::ExpectMessageBox(c.message, Caption);
        SaveImageCommand(*fresh, fresh->preview, 2); // an unexpected file dialog fails the test
        const std::string refused = dir.File("refused.png");
        guitest::ExpectMessageBox(c.message, Caption);
        EXPECT_FALSE(SavePreviewImage(fresh->preview, wxString::FromUTF8(refused)));
        EXPECT_EQ(guitest::PendingDialogs(), 0);
        EXPECT_FALSE(std::filesystem::exists(refused));

        // After a picture has been shown, the same preview must save it. The file read back must
        // match the preview's raster in size and colours.
        c.showPicture(*fresh);
        const std::string saved = dir.File("saved.ppm");
        EXPECT_TRUE(SavePreviewImage(fresh->preview, wxString::FromUTF8(saved)));
        const ImageFrame loaded = LoadImageFile(saved.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(loaded.Raster->Size, fresh->preview->GetRaster()->Size);
        EXPECT_EQ(Colours(loaded.Raster), Colours(fresh->preview->GetRaster()));
        fresh->Destroy();
        guitest::RunPendingEvents();
    }
}

TEST_F(ImageFileCommandsTest, FailedLoadLeavesThePreview)
{
    const std::string picture = dir.File("picture.ppm");
    WriteFileBytes(picture, PpmBytes(LoadedWidth, LoadedHeight, LoadedRgb));
    const std::string junk = dir.File("junk.ppm");
    // The header starts like a PPM but does not go on as one, so reading it must fail.
    WriteFileText(junk, "P6\nnot a picture");
    const struct {
        const char* name;
        std::string path;
        bool withPreview;
        bool readerIn;
        const char* message;
        // stopCommands is the number of stop-item commands the case is expected to send.
        int stopCommands;
    } cases[] = {
        {"missing file", dir.File("missing.ppm"), true, false, LoadFailedText, 0},
        {"not an image", junk, true, false, LoadFailedText, 0},
        {"no preview", picture, false, false, "pImageBuf of camCanvas is NULL!", 1},
        {"a reader holds the preview raster", picture, true, true, LoadFailedText, 1},
    };
    // The camera picture is shown once; every case must leave these same colours in the preview.
    ShowCameraPicture(ViewColour);
    const std::vector<uint32_t> before = Colours(window->preview->GetRaster());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->stopCheckedAtCommand.clear();
        // The status text is set to a marker, so any status written by a failed load would show.
        window->SetStatusText("unchanged", 0);
        std::optional<ReadMark> reader;
        // The read mark is held only during the load and is released before the preview raster is
        // read back below.
        if (c.readerIn)
            reader.emplace(*window->preview->GetRaster());
        guitest::ExpectMessageBox(c.message, Caption);
        EXPECT_FALSE(LoadImageIntoPreview(
            *window, c.withPreview ? window->preview : nullptr, wxString::FromUTF8(c.path)));
        reader.reset();
        EXPECT_EQ(guitest::PendingDialogs(), 0);
        EXPECT_EQ(static_cast<int>(window->stopCheckedAtCommand.size()), c.stopCommands);
        // A failed load must keep the colour view, the picture and the status text it found.
        EXPECT_EQ(window->preview->GetViewMode(), ViewColour);
        EXPECT_EQ(Colours(window->preview->GetRaster()), before);
        EXPECT_EQ(window->GetStatusBar()->GetStatusText(0), "unchanged");
    }
}

} // namespace
