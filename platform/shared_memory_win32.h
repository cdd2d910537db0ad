// The Windows side of the shared-memory shim (built only into Windows programs): named file mappings
// opened read-only, and the frame file a Linux reader maps as its area.
#pragma once

#include "frame_target.h"
#include "shared_memory.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Opens an existing named file mapping read-only and maps a view of all of it, in whole pages: a
// view's region is no finer, and Wine keeps no finer size, not even for a section query. The view
// holds no handle to the mapping, so the name goes away when its creator closes the last handle,
// while the view's bytes stay readable with their last content. Its nameNow() is Unknown: whether
// the name is gone, or stands for a new mapping by now, only a fresh open() shows.
class Win32AreaSource final : public AreaSource {
public:
    std::unique_ptr<AreaView> open(std::string_view name, AreaError& error) override;
};

// Opens (creating it when missing, never truncating it) the file at `path` for whole-frame writes.
// Null with `error` set when it cannot be opened. A file it created is removed again when the
// target is closed without a frame written.
std::unique_ptr<FrameTarget> openWin32FrameFile(const std::string& path, AreaError& error);

// The system's text for a Windows error code, without the trailing line end.
std::string win32ErrorText(unsigned long code);

}  // namespace platform
