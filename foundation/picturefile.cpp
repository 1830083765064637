/*
 * Loads a picture from a file through ReadExistingFile and turns a missing, refused or undecodable
 * file into a null QImage, logging the message of a refusal.
 */
#include "foundation/picturefile.h"

#include "foundation/exceptlog.h"
#include "foundation/filereader.h"

namespace kv {

QImage ReadPicture(const std::string& path) {
    std::string bytes;
    try {
        if (!ReadExistingFile(path, bytes, cMaxPictureBytes)) return {};
    } catch (const Exception& e) {
        WriteExceptLog("Picture: " + e.Message());
        return {};
    }
    QImage picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return picture;
}

}  // namespace kv
