// The sizes the open and save dialogs show: the language chosen names the
// unit, the number keeps the station's own notation.
#include <gtest/gtest.h>

#include <QLocale>

#include "formkit/filedlg.h"
#include "foundation/localfmt.h"

namespace kv::test {
namespace {

struct SizeCase {
    qint64 bytes;
    const char* language;
    char separator;
    const char* shown;
};
const SizeCase kSizes[] = {
    {964, "fr", '.', "964 octets"},
    {0, "en", '.', "0 bytes"},
    // no thousands separator of the language, which could read as a decimal one
    {1023, "de", '.', "1023 Bytes"},
    {1536, "fr", '.', "1.50 Kio"},
    {1536, "de", '.', "1.50 KiB"},
    {1536, "fr", ',', "1,50 Kio"},
    {5 * 1024 * 1024 + 104858, "cs", '.', "5.10 MiB"},
};

TEST(FileDialogSizes, TheLanguageNamesTheUnitAndTheStationWritesTheNumber) {
    for (const SizeCase& c : kSizes) {
        OverrideLocalDecimalSeparator(c.separator);
        EXPECT_EQ(FileSizeText(c.bytes, QLocale(QString::fromLatin1(c.language))).toStdString(), c.shown)
            << c.bytes << " " << c.language;
    }
    OverrideLocalDecimalSeparator(0);
}

}  // namespace
}  // namespace kv::test
