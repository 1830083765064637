// The PDF help window: the page of a key, the window at that page.
#include <QCoreApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "operator/fpdfhelp.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

// A PDF of n pages, each with its number in large type.
void WritePdf(const std::string& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter p(&writer);
    QFont f = p.font();
    f.setPointSize(48);
    p.setFont(f);
    for (int i = 1; i <= pages; ++i) {
        // A QPdfWriter starts out with its first page open, so only pages from 2 on need newPage:
        // three pages take two calls.
        if (i > 1) writer.newPage();
        p.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter, QString("Seite %1").arg(i));
    }
}

TEST(PdfHelp, FindHelpPage) {
    QTemporaryDir dir;
    const std::string txt = dir.path().toStdString() + "/manual.txt";
    // The key is the second column and the page the third, split by a space or a tab. The line of
    // 700002 has "abc" there and gives -1, as does 999, which is in no line.
    WriteText(txt, "x 700001 12\nx\t700002\tabc\ny 700003 7\n");
    EXPECT_EQ(FindHelpPage(txt, "700001"), 12);
    EXPECT_EQ(FindHelpPage(txt, "700002"), -1);
    EXPECT_EQ(FindHelpPage(txt, "999"), -1);
}

TEST(PdfHelp, WindowShowsTheKeysPage) {
    EnsureApp();
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/manual";
    WritePdf(base + ".pdf", 3);
    WriteText(base + ".txt", "alarm 700001 2\n");
    // Only manual.pdf and manual.txt exist, so the window has to get from the .hlp name to both of
    // them.
    ShowPdfHelp(0, base + ".hlp", "700001", false);
    TFrmPdfHelp* form = FrmPdfHelp(false);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Hilfe");
    EXPECT_EQ(form->PageCount(), 3);
    // The page is reached only while events run, hence the wait instead of a direct comparison.
    ASSERT_TRUE(PumpUntil([&] { return form->CurrentPage() == 2; }));
    PumpPosted();
    form->grab().save(QString::fromStdString(dir.path().toStdString() + "/help.png"));
    if (const char* keep = std::getenv("KV_KEEP_PNG")) form->grab().save(keep);
    form->close();
    EXPECT_EQ(FrmPdfHelp(false), form);  // closing only hides the one window
    // A key without a line in the text file must still bring the hidden window back.
    ShowPdfHelp(0, base + ".pdf", "nokey", false);
    EXPECT_TRUE(form->isVisible());
    // This deletes the window, so form must not be used below.
    FreePdfHelp();
    EXPECT_EQ(FrmPdfHelp(false), nullptr);
}

}  // namespace
}  // namespace kv::test
