/*
 * Prints the panel drawing under a title line and, if the NC view is open and the tree is not
 * shown, its text below the drawing and on further pages. PrintLayout does the arithmetic without
 * touching a printer, and PrintTo feeds it the measured fonts, margins and panel rectangle. The
 * drawing goes through a temporary view, while the global Colors record is switched to black for
 * the job. A guard object puts the colours back and aborts an unfinished job on every way out.
 */
#include "editor/printpanel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>

#include <cmath>
#include <cstring>

#include "document/selkdocs.h"
#include "editor/korvaneform.h"
#include "foundation/global.h"
#include "foundation/realwrld.h"
#include "items/typeitem.h"

namespace kv {

namespace {
// With the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundInt(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

QFont PrintFont(int size, bool bold) {
    QFont f(QStringLiteral("Courier"), size);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setBold(bold);
    return f;
}
}  // namespace

TPrintLayout PrintLayout(int32_t pageWidth, int32_t pageHeight, double dpiX, double dpiY, int32_t titleHeight,
                         double marginLeft, double marginTop, double marginRight, double marginBottom,
                         double rectWidth, double rectHeight) {
    // The margin record is in millimetres: scaled by the character size, as the
    // old layout did, margins of 10 or 15 left no room for the drawing.
    TPrintLayout l;
    // One inch is 25.4 mm, so a margin of 15 mm at 600 dpi becomes 354 pixels.
    l.Left = RoundInt(marginLeft * dpiX / 25.4);
    l.Right = RoundInt(marginRight * dpiX / 25.4);
    l.Top = RoundInt(marginTop * dpiY / 25.4);
    l.Bottom = RoundInt(marginBottom * dpiY / 25.4);
    l.Y0 = l.Top + titleHeight;
    l.Width = pageWidth - l.Left - l.Right;
    l.Height = rectWidth != 0 ? RoundInt(std::fabs(l.Width * rectHeight / rectWidth)) : 0;
    // Fitting to the width comes first and the height decides only on overflow. On a page of 1000
    // x 1400 without margins, with a title of 100, a 500 x 1000 rectangle would need a height of
    // 2000; it gets 1300 and the width shrinks to 650. A zero side gives a zero size instead of a
    // division by zero.
    if (pageHeight - l.Bottom < l.Y0 + l.Height) {
        l.Height = pageHeight - l.Bottom - l.Y0;
        l.Width = rectHeight != 0 ? RoundInt(std::fabs(l.Height * rectWidth / rectHeight)) : 0;
    }
    return l;
}

void TKorvaneForm::Print() {
    if (!doc_ || !doc_->ItemPanel()) return;
    QPrinter printer(QPrinter::HighResolution);
    if (!Prompts->SetupPrinter(printer)) return;
    PrintTo(printer);
}

void TKorvaneForm::PrintTo(QPrinter& printer) {
    if (!doc_ || !doc_->ItemPanel()) return;
    QPainter painter;
    // A failed start throws before Colors is changed, so there is nothing to restore yet.
    if (!painter.begin(&printer)) throw Exception("the print job could not start");
    const TColorRec savedColors = Colors;
    auto view = std::make_unique<TRealWorld>();
    struct Restore {
        const TColorRec& colors;
        QPainter& painter;
        QPrinter& printer;
        bool ok = false;
        // Runs on normal return and on exceptions alike. ok is still false if anything threw, and
        // the job is then aborted before the painter is closed.
        ~Restore() {
            Colors = colors;
            if (!ok) printer.abort();
            if (painter.isActive()) painter.end();
        }
    } restore{savedColors, painter, printer};

    // Only the size is used, because the painter's origin already lies at the corner of the
    // printable area.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int32_t pageW = page.width(), pageH = page.height();
    painter.setFont(PrintFont(10, false));
    // Measured against the printer, since its resolution differs from the screen's and the line
    // heights must be in printer pixels.
    QFontMetrics fm10(painter.font(), &printer);
    painter.setFont(PrintFont(14, true));
    QFontMetrics fm14(painter.font(), &printer);
    painter.setPen(Qt::black);

    TItemPanel* panel = doc_->ItemPanel();
    TFRect rect = MakeFRect(Projection(Vektor(panel->GetDX(), 0, panel->GetDZ())),
                            Projection(Vektor(0, panel->GetDY(), 0)));
    NormalizeFRect(rect);
    // A scaling of 50 gives the factor 2 and 200 gives 0.5. The lower limit of 1 keeps a stored 0
    // from dividing by zero.
    ScaleFRect(rect, 100.0 / std::max(1, Ini ? Ini->ReadInteger("System", "Scaling", SystemRec.Scaling)
                                             : SystemRec.Scaling));
    const TPrintLayout l = PrintLayout(pageW, pageH, printer.logicalDpiX(), printer.logicalDpiY(), fm14.height(), double(Margin1.Left),
                                       double(Margin1.Top), double(Margin1.Right), double(Margin1.Bottom),
                                       double(rect.P1.x - rect.P0.x), double(rect.P1.y - rect.P0.y));
    // The title on the first page only.
    painter.drawText(l.Left, l.Top + fm14.ascent(), QString::fromStdString(doc_->Files().AktFile()));
    painter.setFont(PrintFont(10, false));
    const int32_t ch = fm10.height();

    std::memset(static_cast<void*>(&Colors), 0, sizeof(Colors));  // every colour black, as one block
    Colors.PanelTop = -1;
    Colors.PanelSide = -1;
    Colors.Disabled = -1;
    TCanvas canvas(&painter);
    view->MirrorX = false;
    view->MirrorY = true;
    view->SetCanvas(&canvas);
    view->SetScreenRect(TRect{l.Left, l.Y0, l.Left + l.Width, l.Y0 + l.Height});
    view->SetFullRect(rect);
    doc_->ItemPlatte()->Draw(TDrawTarget(view.get()));
    // The canvas is destroyed before the view, so the view must not keep the pointer.
    view->SetCanvas(nullptr);

    if (NcViewShown() && !treeShown_ && NcViewOpen()) {
        painter.setFont(PrintFont(10, false));
        painter.setPen(Qt::black);
        int32_t y = l.Y0 + l.Height;
        const QStringList lines = NcView->toPlainText().split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // Breaks while one spare line remains: with a line height of 40 and a limit of 1000, a
            // line at 920 still prints and one at 960 moves to a new page.
            if (pageH - l.Bottom < y + 2 * ch) {
                printer.newPage();
                y = 0;
            }
            painter.drawText(l.Left, y + fm10.ascent(), line);
            y += ch;
        }
    }
    painter.end();
    restore.ok = true;
}

}  // namespace kv
