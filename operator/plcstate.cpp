/*
 * Shows and changes single PLC values in a window of rows, each bound to an operand the user
 * types. A row turns the typed text into an item address, subscribes it at the sheet's shared data
 * connection and keeps the returned Tag; the sheet passes each incoming change to the rows whose
 * Tag matches. Width and FloatMode come from the operand and must be set before a value is shown,
 * since they decide the byte order and the notation. Writing goes the opposite way, from a field
 * opened by double click to a Poke of the same address. The window connects the sheet when it is
 * shown and disconnects it when it is hidden, and the operand list can be loaded from and saved to
 * a text file.
 */
#include "operator/plcstate.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "formkit/filedlg.h"
#include "formkit/multlang.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/bits.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/guarded.h"
#include "foundation/localfmt.h"
#include "operator/opcontrols.h"

namespace kv {

namespace {

bool AllDigits(std::string_view s) {
    // Nine digits at most keep the later std::stoi in range: 999999999 still fits an int. The
    // empty string is refused because std::stoi would throw on it.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The type letter of an area or data-block cell: its name and width in bits.
bool TypeOf(char letter, bool dataBlock, std::string& name, int& width, bool& real) {
    real = false;
    switch (letter) {
    case 'X':
        // X is valid only in a data block (DB5.DBX10.2). A bit of an input, output or memory area
        // has no type letter (E4.1), and ParsePlcOperand handles it before it asks here.
        if (!dataBlock) return false;
        name = "Bit";
        width = 1;
        return true;
    case 'B': name = "Byte"; width = 8; return true;
    case 'W': name = "Word"; width = 16; return true;
    case 'D': name = "DoubleWord"; width = 32; return true;
    case 'F':
    case 'G':
        name = "Float";
        // Width 0 leaves a float without lamps and out of the byte swaps, which apply to widths 16
        // and 32 only.
        width = 0;
        real = true;
        return true;
    default: return false;
    }
}

// The element index behind the type name: bits and bytes as typed, words and
// double words from their byte address; false when that is no number.
bool Offset(const std::string& type, const std::string& rest, std::string& out) {
    // A bit offset may contain a dot, as in 10.2, so it is passed on as text and not checked for
    // digits.
    if (type == "Bit" || type == "Byte") {
        out = rest;
        return true;
    }
    if (!AllDigits(rest)) return false;
    const int address = std::stoi(rest);
    // The operand counts in bytes, the item in elements of its type: DBW10 becomes word 5, MD8
    // becomes double word 2. Floats take four bytes and are divided like double words.
    out = std::to_string(type == "Word" ? address / 2 : address / 4);
    return true;
}

const QColor kLampLit(0, 255, 0);

}  // namespace

// Translates an operand into the item address of the data server. DB5.DBW10 gives
// /PLC/Datablock/Word[c5,5] with width 16, and E4.1 gives /PLC/Input/Bit[4.1] with width 1. Item
// is filled in only at a successful end, so an empty Item is the sign of a text that could not be
// read; callers must test that and not Width.
TPlcOperand ParsePlcOperand(std::string_view text) {
    TPlcOperand r;
    std::string t(text);
    const size_t eq = t.find('=');
    // Text up to the first equals sign is a label for the reader: "Pump = MW4" is read as MW4.
    if (eq != std::string::npos) t.erase(0, eq + 1);
    std::string rest;
    for (char c : Trim(t))
        if (c != ' ') rest += c;
    // Blanks are gone and the letters are upper case from here on, so "db5. dbw10" and "DB5.DBW10"
    // give the same item.
    rest = AnsiUpperCase(rest);
    if (rest.empty()) return r;
    std::string item = "/PLC/";
    bool real = false;
    if (rest.rfind("DB", 0) == 0) {
        rest.erase(0, 2);
        // The first dot separates the block number from the element. A second one, as in
        // DB5.DBX10.2, stays in the rest and belongs to the bit offset.
        const size_t dot = rest.find('.');
        if (dot == std::string::npos) return r;
        const std::string block = rest.substr(0, dot);
        rest.erase(0, dot + 1);
        if (rest.rfind("DB", 0) != 0) return r;
        rest.erase(0, 2);
        if (rest.empty()) return r;
        std::string type;
        if (!TypeOf(rest[0], true, type, r.Width, real)) return r;
        rest.erase(0, 1);
        std::string offset;
        if (!Offset(type, rest, offset)) return r;
        item += "Datablock/" + type + "[c" + block + "," + offset + "]";
    } else {
        const char first = rest[0];
        // Timers and counters are addressed by number alone, without a type letter, so they are
        // finished here. T5 gives /PLC/S7Timer[5]; C and Z both lead to S7Counter.
        if (first == 'T' || first == 'C' || first == 'Z') {
            item += (first == 'T' ? "S7Timer[" : "S7Counter[") + rest.substr(1) + "]";
            r.Width = 16;
            r.Item = item;
            return r;
        }
        if (first == 'A' || first == 'O') item += "Output";
        else if (first == 'E' || first == 'I') item += "Input";
        else if (first == 'M') item += "Memory";
        else return r;
        item += "/";
        rest.erase(0, 1);
        if (rest.empty()) return r;
        // A digit straight after the area letter means a bit address; a letter there is the type,
        // as in MW4.
        if (rest[0] >= '0' && rest[0] <= '9') {
            r.Width = 1;
            r.Item = item + "Bit[" + rest + "]";
            return r;
        }
        std::string type;
        if (!TypeOf(rest[0], false, type, r.Width, real)) return r;
        rest.erase(0, 1);
        std::string offset;
        if (!Offset(type, rest, offset)) return r;
        item += type + "[" + offset + "]";
    }
    r.Item = item;
    r.FloatMode = real;
    return r;
}

// --- one row --------------------------------------------------------------------------------

TPlcStateFrame::TPlcStateFrame(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(2);
    fldVariable_ = new QComboBox(this);
    fldVariable_->setObjectName("FldVariable");
    fldVariable_->setEditable(true);
    // With at most five entries, inserting a sixth at the top pushes out the last one.
    // ApplyVariable relies on this and never trims the list itself.
    fldVariable_->setMaxCount(5);
    // The box must not add entries on its own at Enter, as ApplyVariable keeps the order and
    // removes duplicates.
    fldVariable_->setInsertPolicy(QComboBox::NoInsert);
    fldVariable_->completer()->setCompletionMode(QCompleter::InlineCompletion);
    // The widths 286, 69 and 93 and the spacing of 2 recur in the sheet's header, which lines up
    // with the rows only while both agree.
    fldVariable_->setFixedWidth(286);
    lbDez_ = new QLineEdit(this);
    lbDez_->setObjectName("LbDez");
    lbDez_->setFixedWidth(69);
    lbHex_ = new QLineEdit(this);
    lbHex_->setObjectName("LbHex");
    lbHex_->setFixedWidth(93);
    for (QLineEdit* f : {lbDez_, lbHex_}) {
        f->setAlignment(Qt::AlignRight);
        // Focus by click only: the Tab key passes over the value fields and goes from operand to
        // operand.
        f->setFocusPolicy(Qt::ClickFocus);
        f->setText("0");
        SetReadOnly(f);
        f->installEventFilter(this);
    }
    lbDez_->setMaxLength(12);
    // Eight hexadecimal digits are exactly 32 bits, the widest value a row handles.
    lbHex_->setMaxLength(8);
    auto* ledPanel = new QWidget(this);
    ledPanel->setObjectName("LEDPanel");
    auto* leds = new QHBoxLayout(ledPanel);
    leds->setContentsMargins(2, 0, 2, 0);
    leds->setSpacing(2);
    // Led1 stands for bit 0 and Led16 for bit 15, left to right, matching the header's 0 to F. Of
    // a double word only the lower half is seen here.
    for (int i = 0; i < 16; ++i) {
        auto* led = new TLamp(ledPanel);
        led->setObjectName(QString("Led%1").arg(i + 1));
        led->setFixedSize(16, 16);
        led->SetLitColor(kLampLit);
        led->SetUnlitColor(Qt::gray);
        leds_[size_t(i)] = led;
        leds->addWidget(led);
    }
    row->addWidget(fldVariable_);
    row->addWidget(lbDez_);
    row->addWidget(lbHex_);
    row->addWidget(ledPanel);
    row->addStretch(1);
    // the box has the focus and hands keys to its line edit directly, past any filter there
    fldVariable_->installEventFilter(this);
    setFixedHeight(22);
}

TPlcStateFrame::~TPlcStateFrame() = default;

// Closes a field for input: besides the flag it takes back the yellow background that
// LbVarDblClick sets, so colour and state stay together.
void TPlcStateFrame::SetReadOnly(QLineEdit* field) {
    field->setReadOnly(true);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    field->setPalette(p);
    field->deselect();
}

std::string TPlcStateFrame::ParseVariable(const std::string& text) {
    // Mode and width are reset first so that nothing of the previous operand survives an
    // unreadable text. Applying an unchanged float operand switches the mode off and on again; the
    // display then comes back from LastFloat.
    SetFloatMode(false);
    SetWidth(0);
    const TPlcOperand op = ParsePlcOperand(text);
    SetWidth(op.Width);
    if (!op.Item.empty()) SetFloatMode(op.FloatMode);
    return op.Item;
}

void TPlcStateFrame::ApplyVariable() {
    // The text is copied before the history is touched, because removing the current entry can
    // change what the box shows.
    const QString text = fldVariable_->currentText();
    // the history keeps the last five operands, newest first
    if (!text.trimmed().isEmpty()) {
        const int at = fldVariable_->findText(text);
        // Position 0 needs no change, a higher one is moved to the top, and -1 is a new entry. An
        // empty text is kept out of the history but still goes on to SetItem, where it ends the
        // subscription.
        if (at != 0) {
            if (at > 0) fldVariable_->removeItem(at);
            fldVariable_->insertItem(0, text);
            fldVariable_->setCurrentIndex(0);
        }
    }
    // ParseVariable runs before SetItem, so the first value read on subscribing already meets the
    // new width and mode.
    SetItem(ParseVariable(text.toStdString()));
}

void TPlcStateFrame::SetItem(const std::string& address) {
    // Leaving the box without a change ends here, so the running subscription is not torn down and
    // set up again.
    if (address == ItemAddress) return;
    if (connection_ && Tag > 0) {
        connection_->RemoveItem(Tag);
        // Tag 0 means not subscribed; DataChanged ignores it, so changes of the old item no longer
        // reach this row.
        Tag = 0;
        ShowInt(0);
    }
    ItemAddress = address;
    Subscribe();
}

// Needs both a connection and an address, and is called whenever either changes. The value is read
// once at the end so that the row shows something before the first change is reported.
void TPlcStateFrame::Subscribe() {
    if (!connection_ || ItemAddress.empty()) return;
    Tag = connection_->AddItem(ItemAddress);
    ShowValue(connection_->ReadItem(ItemAddress));
}

// Moves the row to another connection while keeping its address. The old item is removed first,
// since its Tag has a meaning only on the connection that gave it.
void TPlcStateFrame::SetConnection(std::shared_ptr<IDataConnection> connection) {
    if (connection == connection_) return;
    if (connection_ && Tag > 0) {
        connection_->RemoveItem(Tag);
        ShowInt(0);
    }
    connection_ = std::move(connection);
    Subscribe();
}

void TPlcStateFrame::ShowValue(const QVariant& value) {
    // A missing or blank value leaves the last display standing. A text that is no number shows 0
    // and is logged.
    if (value.isNull() || !value.isValid()) return;
    const std::string text = value.toString().toStdString();
    const std::string t = Trim(text);
    if (t.empty()) return;
    if (FloatMode) {
        double x = 0;
        // "." whatever the user's locale: the control's notation, read locale-free
        if (TryStrToFloat(t, x)) {
            ShowFloat(x);
        } else {
            ShowFloat(0);
            WriteExceptLog("ConvertError - Float:\"" + text + "\"");
        }
        return;
    }
    int64_t n = 0;
    // double words come unsigned: the bit pattern is what counts
    if (TryStrToInt64(t, n) && n >= INT32_MIN && n <= int64_t(UINT32_MAX)) {
        // Goes through uint32_t so that signed and unsigned forms of one bit pattern meet:
        // 4294967295 and -1 both become -1, shown as FFFFFFFF in the hexadecimal field.
        ShowInt(int32_t(uint32_t(n)));
    } else {
        ShowInt(0);
        WriteExceptLog("ConvertError - Dezimal:\"" + text + "\"");
    }
}

void TPlcStateFrame::ShowInt(int32_t n) {
    // Words and double words come in with their bytes in reverse order: a word received as 256
    // (0x0100) is shown as 1. WriteText applies the same swap on the way out, so the two must be
    // changed together.
    if (Width == 16) n = int32_t(SwapBytes(uint16_t(uint32_t(n) & 0xffff)));
    else if (Width == 32) n = int32_t(SwapBytesLong(uint32_t(n)));
    // The comparison follows the swap because LastInt holds the value as displayed. In float mode
    // an integer must not overwrite the fields.
    if (FloatMode || n == LastInt) return;
    LastInt = n;
    DisplayInt();
}

void TPlcStateFrame::ShowFloat(double x) {
    if (!FloatMode || x == LastFloat) return;
    LastFloat = x;
    DisplayFloat();
}

void TPlcStateFrame::DisplayInt() {
    lbDez_->setText(QString::number(LastInt));
    // The unsigned cast gives negative numbers their bit pattern in hexadecimal, without a minus
    // sign.
    lbHex_->setText(QString::number(uint32_t(LastInt), 16).toUpper());
    for (int i = 0; i < 16; ++i) leds_[size_t(i)]->SetLit((uint32_t(LastInt) >> i) & 1);
}

void TPlcStateFrame::DisplayFloat() {
    // the user's notation; Enter turns a "," back into the control's "."
    std::string text = FormatFloat("0.####", LastFloat);
    if (LocalDecimalSeparator() != '.') std::replace(text.begin(), text.end(), '.', LocalDecimalSeparator());
    lbDez_->setText(QString::fromStdString(text));
    lbHex_->setText("0");
    for (TLamp* led : leds_) led->SetLit(false);
}

void TPlcStateFrame::SetFloatMode(bool floatMode) {
    // The early return avoids a needless redraw; the first value after a real switch comes from
    // LastInt or LastFloat, whichever belongs to the new mode.
    if (floatMode == FloatMode) return;
    FloatMode = floatMode;
    lbDez_->setMaxLength(floatMode ? 11 : 12);
    lbHex_->setEnabled(!floatMode);
    // the field shows the value of its new kind
    if (floatMode) DisplayFloat();
    else DisplayInt();
}

void TPlcStateFrame::SetWidth(int width) {
    Width = width;
    // Unlit lamps are black where the operand has a bit and gray beyond it: a byte gets eight
    // black ones, a float none, a double word all sixteen.
    for (int i = 0; i < 16; ++i) leds_[size_t(i)]->SetUnlitColor(i < width ? QColor(Qt::black) : QColor(Qt::gray));
}

std::string TPlcStateFrame::GetVariableText() const { return fldVariable_->currentText().toStdString(); }

void TPlcStateFrame::SetVariableText(const std::string& text) {
    // Setting the text does not apply it by itself, hence the explicit call. Loaded lists take
    // this path and so enter the history like typed operands.
    fldVariable_->setEditText(QString::fromStdString(text));
    ApplyVariable();
}

// --- writing a value ---------------------------------------------------------------------------

void TPlcStateFrame::LbVarDblClick(QLineEdit* field) {
    // A lower access level means more rights: writing needs a level below cPlcWriteLevel. A double
    // click on an open field, or one without the rights, ends in SetReadOnly and writes nothing.
    if (field->isReadOnly() && DdeManager()->GetAccessLevel() < cPlcWriteLevel) {
        QPalette p = field->palette();
        p.setColor(QPalette::Base, Qt::yellow);
        field->setPalette(p);
        field->setReadOnly(false);
        field->selectAll();
        // Kept for Escape, which puts this text back.
        editStart_ = field->text();
        return;
    }
    SetReadOnly(field);
}

// Turns the field's text into what the control takes, the reverse of ShowInt and DisplayFloat.
// Returns false for text that is no number or is out of range, and out is then left unset.
bool TPlcStateFrame::WriteText(QLineEdit* field, std::string& out) const {
    std::string text = Trim(field->text().toStdString());
    if (FloatMode) {
        std::replace(text.begin(), text.end(), ',', '.');
        double x = 0;
        if (!TryStrToFloat(text, x)) return false;
        out = text;
        return true;
    }
    int64_t v = 0;
    if (field == lbHex_) {
        // the hexadecimal field holds hexadecimal digits: the control takes decimal
        bool ok = false;
        v = int64_t(QString::fromStdString(text).toUInt(&ok, 16));
        if (!ok) return false;
    } else if (!TryStrToInt64(text, v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) {
        return false;
    }
    const uint32_t n = uint32_t(v);
    // A 1 typed for a word goes out as 256, the swapped form. Other widths, such as bits and
    // bytes, are sent as typed, and a hexadecimal entry leaves as decimal text too.
    if (Width == 16) out = std::to_string(SwapBytes(uint16_t(n & 0xffff)) | (n & 0xffff0000u));
    else if (Width == 32) out = std::to_string(SwapBytesLong(n));
    else out = std::to_string(v);
    return true;
}

void TPlcStateFrame::LbVarKeyPress(QLineEdit* field, int key) {
    if (field->isReadOnly()) return;
    if (key == Qt::Key_Escape) {
        // Escape restores the text but leaves the field open; a double click closes it.
        field->setText(editStart_);
        field->selectAll();
        return;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
    // the rights are checked again: the level may have changed while editing
    if (DdeManager()->GetAccessLevel() >= cPlcWriteLevel) {
        SetReadOnly(field);
        return;
    }
    std::string text;
    // Without an address or a readable number nothing is sent, and the field stays open with the
    // text for correction.
    if (ItemAddress.empty() || !WriteText(field, text)) return;
    // After the Poke the field also stays open, so several values can be written one after
    // another.
    DdeManager()->Poke(ItemAddress, text);
}

bool TPlcStateFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbDez_ || watched == lbHex_) {
        auto* field = static_cast<QLineEdit*>(watched);
        if (event->type() == QEvent::MouseButtonDblClick) {
            Guarded("PLC", true, [&] { LbVarDblClick(field); });
            // Consuming the double click keeps the line edit from selecting a single word in place
            // of the whole text chosen by LbVarDblClick.
            return true;
        }
        // Only Escape and Enter of an open field are taken; digits and editing keys go on to the
        // line edit.
        if (event->type() == QEvent::KeyPress && !field->isReadOnly()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                Guarded("PLC", true, [&] { LbVarKeyPress(field, key); });
                return true;
            }
        }
        return false;
    }
    if (watched == fldVariable_) {
        const bool enter = event->type() == QEvent::KeyPress &&
                           (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
        // Both Enter and leaving the box apply the operand. The focus event is passed on, as the
        // box needs it itself; Enter is consumed and so does not reach the window's default
        // button.
        if (enter || event->type() == QEvent::FocusOut) Guarded("PLC", true, [this] { ApplyVariable(); });
        if (enter) return true;
    }
    return false;
}

// --- the sheet ------------------------------------------------------------------------------------

TPlcStateSheetFrame::TPlcStateSheetFrame(QWidget* parent) : QWidget(parent) {
    setObjectName("PlcStateSheetFrame");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* tools = new QToolBar(this);
    tools->setObjectName("ToolBar1");
    QAction* actNew = tools->addAction(style()->standardIcon(QStyle::SP_FileIcon), QString::fromUtf8("Neu"));
    QAction* actOpen = tools->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), QString::fromUtf8("Öffnen"));
    QAction* actSave = tools->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QString::fromUtf8("Speichern"));
    actNew->setObjectName("ActNew");
    actOpen->setObjectName("ActOpen");
    actSave->setObjectName("ActSave");
    QObject::connect(actNew, &QAction::triggered, this, [this] { Guarded("PLC", true, [this] { ActNew(); }); });
    QObject::connect(actOpen, &QAction::triggered, this, [this] { Guarded("PLC", true, [this] { ActOpen(); }); });
    QObject::connect(actSave, &QAction::triggered, this, [this] { Guarded("PLC", true, [this] { ActSave(); }); });
    column->addWidget(tools);

    // the header: sections over the row's fields, the bit numbers over the lamps
    auto* header = new QWidget(this);
    header->setObjectName("Header");
    header->setEnabled(false);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(2, 0, 2, 0);
    h->setSpacing(2);
    // Same widths as the fields in the constructor of TPlcStateFrame.
    const std::pair<const char*, int> sections[] = {{"Adress", 286}, {"Dez/Float", 69}, {"Hex", 93}};
    for (const auto& [text, width] : sections) {
        auto* l = new QLabel(QString::fromUtf8(text), header);
        l->setFixedWidth(width);
        l->setFrameShape(QFrame::StyledPanel);
        h->addWidget(l);
    }
    auto* bits = new QWidget(header);
    auto* b = new QHBoxLayout(bits);
    b->setContentsMargins(2, 0, 2, 0);
    b->setSpacing(2);
    for (int i = 0; i < 16; ++i) {
        auto* l = new QLabel(QString::number(i, 16).toUpper(), bits);
        l->setFixedWidth(16);
        l->setAlignment(Qt::AlignCenter);
        l->setProperty("kvNoTranslate", true);
        b->addWidget(l);
    }
    h->addWidget(bits);
    h->addStretch(1);
    column->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("ScrollBox1");
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One step scrolls by one row, whose fixed height is 22.
    scroll_->verticalScrollBar()->setSingleStep(22);
    scroll_->setWidgetResizable(true);
    auto* rows = new QWidget(scroll_);
    auto* r = new QVBoxLayout(rows);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(0);
    for (int i = 0; i < cRows; ++i) {
        auto* frame = new TPlcStateFrame(rows);
        // Row finds the frames by these names, numbered from 1; renaming them would leave the
        // sheet without reachable rows.
        frame->setObjectName(QString("PlcStateFrame%1").arg(i + 1));
        r->addWidget(frame);
    }
    r->addStretch(1);
    scroll_->setWidget(rows);
    column->addWidget(scroll_, 1);
    // the rows as the sheet was built (our classes carry no meta-object: cast each)
    for (QWidget* w : findChildren<QWidget*>())
        if (dynamic_cast<TPlcStateFrame*>(w)) ++rowCount_;
}

TPlcStateSheetFrame::~TPlcStateSheetFrame() {
    // An exception leaving a destructor would end the program, so a failing disconnect is
    // swallowed. The rows are child widgets and still exist at this point.
    try {
        SetActive(false);
    } catch (...) {
    }
}

// Takes an index from 0 and looks up the name numbered from 1. Gives nullptr when out of range or
// not found, which callers check.
TPlcStateFrame* TPlcStateSheetFrame::Row(int i) const {
    if (i < 0 || i >= rowCount_) return nullptr;
    return dynamic_cast<TPlcStateFrame*>(findChild<QWidget*>(QString("PlcStateFrame%1").arg(i + 1)));
}

void TPlcStateSheetFrame::SetActive(bool active) {
    if (active == active_) return;
    if (connection_) {
        // The connection is moved out before Disconnect, so a ConnectionClosed arriving during
        // that call finds connection_ empty and does not enter here again. The local pointer keeps
        // the object alive until the call returns.
        std::shared_ptr<IDataConnection> c = std::move(connection_);
        c->Disconnect();
    }
    active_ = false;
    if (!active) return;
    std::shared_ptr<IDataServer> server = DataServer();
    ConnectRows(server.get());
    // Without a server or a connection the sheet stays inactive, so a later SetActive(true) tries
    // again instead of returning at the top.
    active_ = connection_ != nullptr;
}

void TPlcStateSheetFrame::ConnectRows(IDataServer* server) {
    // With no server the rows are handed a null connection and keep only their addresses, from
    // which they subscribe at the next one.
    connection_ = server ? server->GetConnection(this) : nullptr;
    for (int i = 0; i < rowCount_; ++i)
        if (TPlcStateFrame* row = Row(i)) row->SetConnection(connection_);
}

void TPlcStateSheetFrame::DataChanged(int32_t index, const QVariant& value) {
    // Rows without a subscription have Tag 0, so an index of 0 would otherwise match them.
    if (index <= 0) return;
    for (int i = 0; i < rowCount_; ++i) {
        TPlcStateFrame* row = Row(i);
        // The search goes on after a match, so rows that share a Tag are all updated.
        if (row && row->Tag == index) row->ShowValue(value);
    }
}

void TPlcStateSheetFrame::ConnectionClosed(IDataConnection* connection) {
    // A notice about a connection other than the current one is ignored; it must not shut down its
    // successor.
    if (connection && connection == connection_.get()) SetActive(false);
}

void TPlcStateSheetFrame::LoadRows(const std::vector<std::string>& lines) {
    // Line n goes to row n. Rows past the end of the list are emptied and surplus lines are
    // dropped.
    for (int i = 0; i < rowCount_; ++i)
        if (TPlcStateFrame* row = Row(i)) row->SetVariableText(size_t(i) < lines.size() ? lines[size_t(i)] : "");
}

// Empty rows are included, so a saved list puts each operand back into its own row.
std::vector<std::string> TPlcStateSheetFrame::GetRowTexts() const {
    std::vector<std::string> out;
    for (int i = 0; i < rowCount_; ++i)
        if (TPlcStateFrame* row = Row(i)) out.push_back(row->GetVariableText());
    return out;
}

void TPlcStateSheetFrame::LoadFromFile(const std::string& fileName) {
    TStringList list;
    list.LoadFromFile(ResolvePath(fileName));
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    // The file is read completely before the first row changes, and the name is remembered only
    // after the rows were filled.
    LoadRows(lines);
    fileName_ = fileName;
}

void TPlcStateSheetFrame::SaveToFile(const std::string& fileName) {
    TStringList list;
    for (const std::string& t : GetRowTexts()) list.Add(t);
    list.SaveToFile(fileName);
    fileName_ = fileName;
}

// An empty list clears every row. The file name is kept and is offered again at the next open or
// save.
void TPlcStateSheetFrame::ActNew() { LoadRows({}); }

void TPlcStateSheetFrame::ActOpen() {
    const QString f = AskOpenFileName(this, QString::fromStdString(fileName_));
    // An empty name means the dialog was cancelled.
    if (!f.isEmpty()) LoadFromFile(f.toStdString());
}

void TPlcStateSheetFrame::ActSave() {
    const QString f = AskSaveFileName(this, QString::fromStdString(fileName_));
    if (!f.isEmpty()) SaveToFile(f.toStdString());
}

// --- the window -----------------------------------------------------------------------------------

TPLCStateFormX::TPLCStateFormX(QWidget* parent) : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName("PLCStateFormX");
    setWindowTitle(QString::fromUtf8("PLC"));
    setModal(false);
    resize(724, 450);
    sheet_ = new TPlcStateSheetFrame(this);
    sheet_->setObjectName("PlcStateSheetFrame1");
    auto* enter = new QPushButton(QString(), this);
    enter->setObjectName("EnterBtn");
    // As the dialog's default button, this one-pixel button receives an Enter that no row has
    // consumed and moves the focus on.
    enter->setDefault(true);
    enter->setFixedSize(1, 1);
    enter->setFocusPolicy(Qt::NoFocus);
    QObject::connect(enter, &QPushButton::clicked, this, [this] { focusNextChild(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet_);
    layout->addWidget(enter);
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
    PLCStateForm = this;
}

TPLCStateFormX::~TPLCStateFormX() {
    // Cleared only while it still points here, since a window created later has put its own
    // address there.
    if (PLCStateForm == this) PLCStateForm = nullptr;
}

void TPLCStateFormX::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The subscriptions exist only while the window is visible; a hidden window puts no load on
    // the data connection.
    Guarded("PLC", false, [this] { sheet_->SetActive(true); });
}

void TPLCStateFormX::hideEvent(QHideEvent* e) {
    Guarded("PLC", false, [this] { sheet_->SetActive(false); });
    QDialog::hideEvent(e);
}

}  // namespace kv
