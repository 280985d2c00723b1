/*
 * Installs libjpeg's standard error manager with its two handlers replaced: a fatal error formats
 * the library's message into the manager's buffer and longjmps to the caller's setjmp, and emitted
 * messages only count warnings.
 */
#include "jpeg/JpegErrorManager.h"

namespace {

[[noreturn]] void RecordAndJump(j_common_ptr info)
{
    // The cast holds because err points at `library`, the first member of JpegErrorManager.
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning; trace messages (0 and up) are dropped.
void CountWarning(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

} // namespace

jpeg_error_mgr* UseJpegErrorManager(JpegErrorManager& errors)
{
    jpeg_error_mgr* library = jpeg_std_error(&errors.library);
    library->error_exit = RecordAndJump;
    library->emit_message = CountWarning;
    errors.message[0] = '\0';
    return library;
}
