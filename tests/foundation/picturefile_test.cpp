// Pictures read by name: judged by the one reader before they are decoded.
#include "foundation/picturefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <string>

#include "foundation/exceptlog.h"
#include "foundation/filereader.h"
#include "foundation/filewords.h"
#include "foundation/paths.h"
#include "foundation/refusedfiles.h"
#include "tests/foundation/ini_test_util.h"

using namespace kv;

namespace {

std::string PngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace

// A picture is read; nothing at the name and bytes that are no picture give
// none, as a picture that failed to load always did; a name the one reader
// refuses (a folder, a FIFO) gives none, said in the error log naming the
// file, and is recorded as refused at load.
TEST(PictureFile, APictureIsJudgedByTheOneReaderBeforeItIsDecoded) {
    ClearRefusedFiles();
    ScratchDir dir;
    SetExeFileName(dir.Path("korvane"));
    const std::string fifo = dir.Path("pipe.bmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(dir.Path("folder.bmp"));
    const struct {
        const char* what;
        std::string path;
        int width;    // 0: no picture
        int refused;  // the one reader's reason, 0: none said
    } cases[] = {
        {"a picture", dir.Write("logo.png", PngOf(12, 7)), 12, 0},
        {"nothing at the name", dir.Path("none.bmp"), 0, 0},
        {"bytes that are no picture", dir.Write("text.bmp", "no picture"), 0, 0},
        {"a folder", dir.Path("folder.bmp"), 0, EISDIR},
        {"a FIFO", fifo, 0, kNotRegularFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = dir.Read("EXCEPT.TXT");
        const QImage picture = ReadPicture(c.path);
        EXPECT_EQ(picture.width(), c.width);
        const std::string logged = dir.Read("EXCEPT.TXT").substr(before.size());
        if (c.refused) {
            EXPECT_NE(logged.find(FileUnreadableText(c.path, c.refused)), std::string::npos) << logged;
            EXPECT_EQ(RefusedAtLoad(RefusedFileKey(c.path)), FileUnreadableText(c.path, c.refused));
        } else {
            EXPECT_EQ(logged, "");
            EXPECT_EQ(RefusedAtLoad(RefusedFileKey(c.path)), "");
        }
    }
    SetExeFileName("");
    ClearRefusedFiles();
}
