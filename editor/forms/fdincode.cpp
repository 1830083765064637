/*
 * Edits a DIN-code item as text with coloured syntax. BindItem loads the item's lines into the
 * memo, and leaving the memo writes them back if they were edited. The document's modified flag
 * links the two directions: loading and storing both clear it, and typing sets it.
 */
#include "editor/forms/fdincode.h"

#include "formkit/formfld.h"

#include <QFontDatabase>
#include <QLayout>
#include <QRegularExpression>
#include <QTextCharFormat>

#include "editor/forms/formparts.h"
#include "foundation/guarded.h"
#include "items/typedin.h"

namespace kv {

// --- TCodeHighlighter ----------------------------------------------------------------------

namespace {

QTextCharFormat Format(const QColor& colour, bool bold = false, bool italic = false) {
    QTextCharFormat f;
    f.setForeground(colour);
    if (bold) f.setFontWeight(QFont::Bold);
    f.setFontItalic(italic);
    return f;
}

}  // namespace

TCodeHighlighter::TCodeHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

// Later formats overwrite earlier ones, so the order of the apply calls decides. In "G1 X10.5 ;
// move" the 1 is first coloured as a number, then G1 as a whole by the gm rule; the comment starts
// at index 9 and covers the last 6 characters.
void TCodeHighlighter::highlightBlock(const QString& text) {
    static const QRegularExpression number(QStringLiteral(R"([-+]?(\d+\.?\d*|\.\d+))"));
    // The lookahead requires "=" or a number after the letters but leaves it out of the match, so
    // the value keeps its number colour.
    static const QRegularExpression address(QStringLiteral(R"(\b([A-Z]{1,2})(?==|[-+]?[\d.]))"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression gm(QStringLiteral(R"(\b([GM])\d+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyword(
        QStringLiteral(R"(\b(TRANS|ATRANS|ROT|AROT|MIRROR|AMIRROR|SCALE|CR|IC|AC|DC|TURN|RET|IF|GOTOF|GOTOB|DEF)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    // The closing quote is optional: an unfinished text is coloured to the end of the line,
    // matching the scan below, which finds no comment after an open quote.
    static const QRegularExpression quoted(QStringLiteral(R"("[^"]*"?)"));

    // a comment runs from ";" to the end of the line, outside quoted texts
    int comment = -1;
    bool inQuote = false;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"')) inQuote = !inQuote;
        if (text[i] == QLatin1Char(';') && !inQuote) {
            comment = i;
            break;
        }
    }
    const QString code = comment >= 0 ? text.left(comment) : text;
    auto apply = [&](const QRegularExpression& re, const QTextCharFormat& f, int group = 0) {
        for (auto it = re.globalMatch(code); it.hasNext();) {
            auto m = it.next();
            setFormat(m.capturedStart(group), m.capturedLength(group), f);
        }
    };
    apply(number, Format(QColor(150, 70, 0)));
    apply(address, Format(QColor(0, 0, 140), true), 1);
    apply(keyword, Format(QColor(120, 0, 140), true));
    apply(gm, Format(QColor(0, 90, 200), true));
    // Comes last of the code rules, so numbers and words inside a quoted text lose their own
    // colours.
    apply(quoted, Format(QColor(0, 130, 0)));
    if (comment >= 0) setFormat(comment, text.size() - comment, Format(QColor(110, 110, 110), false, true));
}

// --- TCodeMemo -------------------------------------------------------------------------------

TCodeMemo::TCodeMemo(QWidget* parent, const char* name) : TMemo(parent) {
    setObjectName(QString::fromLatin1(name));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMinimumHeight(140);
    // The document becomes the highlighter's parent and frees it.
    new TCodeHighlighter(document());
}

void TCodeMemo::ShowLines(TItemAbstractText* item) {
    QStringList lines;
    for (int i = 0; i < item->Lines.Count(); ++i) lines << QString::fromStdString(item->Lines[i]);
    setPlainText(lines.join(QLatin1Char('\n')));
    document()->setModified(false);
}

void TCodeMemo::StoreLines(TItemAbstractText* item) {
    if (!document()->isModified()) return;
    item->Lines.SetText(toPlainText().toStdString());
    // Cleared before Changed(), so a store set off by that call finds nothing left to write.
    document()->setModified(false);
    item->Changed();
}

void TCodeMemo::focusOutEvent(QFocusEvent* e) {
    TMemo::focusOutEvent(e);
    // Runs a copy of the handler, which stays alive even if OnExit is replaced meanwhile.
    if (auto handler = OnExit) Guarded(nullptr, true, handler);
}

// --- TDINcode ---------------------------------------------------------------------------------

TDINcode::TDINcode(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("DINcode");
    TFieldGrid g(Container);
    FldTooltype = g.Number("FldTooltype", "Werkzeug :");
    Memo = new TCodeMemo(Container, "Memo");
    Container->layout()->addWidget(Memo);
    Memo->OnExit = [this] {
        // The item is looked up when the memo is left, not when the form is built, as none may be
        // bound.
        if (Item()) Memo->StoreLines(ItemAs<TItemDIN>());
    };
}

void TDINcode::BindItem() {
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItemDIN>();
    SetPoint(it->GetPStart());
    BindInt(it->Tooltype(), FldTooltype);
    Memo->ShowLines(it);
}

void RegisterFdincode() { RegisterItemForm(TItemDIN::StaticItemClass(), FormClassOf<TDINcode>("TDINcode")); }

}  // namespace kv
