// Pictures read by name (glyphs, logos, the splash, a picture the operator is
// shown): through the one reader, so that a picture file is judged as every
// file is (missing, no regular file, no permission, too large) before a
// decoder sees its bytes.
#pragma once

#include <cstdint>
#include <string>

#include <QImage>

namespace kv {

// The size above which a picture file is refused.
constexpr int64_t cMaxPictureBytes = int64_t(64) << 20;

// The picture in the file; a null picture when nothing is at the name or its
// bytes are no picture. A file that is there and cannot be read or is too
// large is refused as the one reader refuses it (recorded as refused at
// load) and its message goes to the error log: a picture is never worth
// stopping a window for.
QImage ReadPicture(const std::string& path);

}  // namespace kv
