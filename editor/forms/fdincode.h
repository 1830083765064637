// The edit form of a DIN-code block: its start point, the tool and the code
// lines in an editor that marks G and M words, addresses, numbers, texts and
// comments; the lines go back into the item when the editor is left.
#pragma once

#include <QSyntaxHighlighter>

#include <functional>

#include "editor/forms/form1pt.h"
#include "formkit/memo.h"

namespace kv {

class TItemAbstractText;

// Marks the parts of 840D code lines (also used for the laser's text lines).
class TCodeHighlighter : public QSyntaxHighlighter {
public:
    explicit TCodeHighlighter(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;
};

// A code editor that tells when it is left.
class TCodeMemo : public TMemo {
public:
    explicit TCodeMemo(QWidget* parent, const char* name);
    std::function<void()> OnExit;
    // The item's lines into the editor, and back when they were edited.
    void ShowLines(TItemAbstractText* item);
    void StoreLines(TItemAbstractText* item);

protected:
    void focusOutEvent(QFocusEvent* e) override;
};

class TDINcode : public TOnePointForm {
public:
    explicit TDINcode(QWidget* owner = nullptr);
    TFormelField* FldTooltype;
    TCodeMemo* Memo;
    void BindItem() override;
};

void RegisterFdincode();

}  // namespace kv
