/*
 * Runs the modal dialog for a panel's general parameters and carries its values from the document
 * and back. EditPanelParams fills the dialog, waits in Execute and then either writes the values
 * back and saves the script files or restores what was there before. Parameter lines of the form
 * name=value are edited through TParamRows, which TParamModel offers to Qt and TParamGrid steers
 * by keyboard; one grid serves two tabs and is moved between them. Rows and columns count from 1
 * in TParamRows and in the grid's own methods, but from 0 in Qt's indexes. Length fields are bound
 * straight to the panel, so they have to be unbound and, after an abort, reset.
 */
#include "editor/forms/fplatte.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "document/doceval.h"
#include "document/selkdocs.h"
#include "editor/forms/formparts.h"
#include "formkit/formfld.h"
#include "formkit/memo.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/guarded.h"
#include "items/typeitem.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "platform/script/lexer.h"

namespace kv {

// --- fields ----------------------------------------------------------------------------------

std::string FieldsText(bool automatic, const std::array<bool, 4>& flags) {
    // The automatic mark wins over the flags. Otherwise the digits of the set fields are joined in
    // rising order: fields 1 and 3 give "13", and no field gives an empty text.
    if (automatic) return "0";
    std::string s;
    for (int n = 1; n <= 4; ++n)
        if (flags[static_cast<size_t>(n - 1)]) s += static_cast<char>('0' + n);
    return s;
}

void ReadFieldsText(const std::string& text, std::array<bool, 4>& flags, bool& automatic) {
    // The reverse of FieldsText: "13" sets the first and third flag. Characters other than 1 to 4
    // are ignored here, and automatic needs the text to be exactly "0".
    for (int n = 1; n <= 4; ++n) flags[static_cast<size_t>(n - 1)] = text.find(static_cast<char>('0' + n)) != std::string::npos;
    automatic = text == "0";
}

// --- TParamRows -----------------------------------------------------------------------------

namespace {

void SplitLine(const std::string& line, std::string& name, std::string& value) {
    // The first equals sign divides the line, so a value may contain more of them: "a=b=c" gives
    // "a" and "b=c". A line without one is all name.
    const size_t eq = line.find('=');
    name = eq == std::string::npos ? line : line.substr(0, eq);
    value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

}  // namespace

std::string TParamRows::Cell(int row, int col) const {
    // The row for a new name has no line behind it, so it falls out here and shows empty cells.
    if (row < 1 || row > Count()) return {};
    std::string name, value;
    SplitLine((*lines_)[row - 1], name, value);
    return col == 1 ? name : col == 2 ? value : std::string();
}

// An existing line can be edited in both columns, the row after the last line in its name alone.
// With three lines, row 4 column 1 is open and row 4 column 2 is not.
bool TParamRows::CanEndEdit(int row, int col) const {
    if (!lines_) return false;
    if (row >= 1 && row <= Count()) return col == 1 || col == 2;
    return row == Count() + 1 && col == 1;
}

// False means that nothing was written, which lets the model refuse the edit without telling its
// views of a change.
bool TParamRows::EditDone(int row, int col, const std::string& text) {
    if (!CanEndEdit(row, col)) return false;
    if (row == Count() + 1) {
        const std::string name = Trim(text);
        if (name.empty()) return false;  // nothing typed: no line
        lines_->Add(name + "=");
        return true;
    }
    std::string name, value;
    // The line is split again so that the half not being edited is written back as it was. A name
    // is trimmed, a value is kept with its blanks.
    SplitLine((*lines_)[row - 1], name, value);
    // this row's line only: a line of the same name elsewhere stays, an empty value stays a line
    if (col == 1)
        lines_->Put(row - 1, Trim(text) + "=" + value);
    else
        lines_->Put(row - 1, name + "=" + text);
    return true;
}

bool TParamRows::Exchange(int a, int b) {
    // Exchanging a row with itself counts as no change, which spares the caller a reload.
    if (a < 1 || b < 1 || a > Count() || b > Count() || a == b) return false;
    lines_->Exchange(a - 1, b - 1);
    return true;
}

bool TParamRows::InsertBefore(int row) {
    // Row Count() + 1 is allowed and puts the empty line at the end.
    if (!lines_ || row < 1 || row > Count() + 1) return false;
    lines_->Insert(row - 1, std::string());
    return true;
}

bool TParamRows::Delete(int row) {
    if (row < 1 || row > Count()) return false;  // the row for a new name has no line
    lines_->Delete(row - 1);
    return true;
}

void TParamRows::Append() {
    if (lines_) lines_->Add(std::string());
}

// --- TParamModel ----------------------------------------------------------------------------

void TParamModel::SetLines(TStringList* lines) {
    // The new list may have another length, so a full reset makes the views drop their old
    // indexes.
    beginResetModel();
    rows_.SetLines(lines);
    endResetModel();
}

// For changes made directly through Rows(), which the views don't hear of. A reset also loses the
// current cell, so the grid's key handler calls MoveTo afterwards.
void TParamModel::Reload() {
    beginResetModel();
    endResetModel();
}

// Cells have no children in a table, so a valid parent has to give 0.
int TParamModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.RowCount(); }

int TParamModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TParamModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return QString::fromStdString(rows_.Cell(index.row() + 1, index.column() + 1));
}

QVariant TParamModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section == 0 || section == 1 ? headers_[section] : QVariant();
    // Row headers show the counting from 1 that TParamRows uses.
    return QString::number(section + 1);
}

bool TParamModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    // The two column captions can be replaced; row numbers and other roles are refused.
    if (orientation != Qt::Horizontal || (section != 0 && section != 1) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    headers_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags TParamModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The value cell of the new row stays locked until a name has made a line of it.
    if (rows_.CanEndEdit(index.row() + 1, index.column() + 1)) f |= Qt::ItemIsEditable;
    return f;
}

bool TParamModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole) return false;
    const int row = index.row() + 1, col = index.column() + 1;
    const std::string text = value.toString().toStdString();
    // The row for a new name needs its own path, because accepting it makes the table one row
    // longer.
    if (row == rows_.Count() + 1) {
        // a name on the new row: a line, and a new empty row after it
        if (!rows_.CanEndEdit(row, col) || Trim(text).empty()) return false;
        // Everything that could refuse the name was checked before, since the views must not be
        // told of a row that doesn't come. The announced index is the one after the edited row:
        // with two lines, the name is typed at index 2, stays there, and the fresh empty row
        // appears at index 3.
        beginInsertRows({}, row, row);
        rows_.EditDone(row, col, text);
        endInsertRows();
    } else if (!rows_.EditDone(row, col, text)) {
        return false;
    }
    // The parameter hides the method of the same name, hence this->. Both cells of the row are
    // reported.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 1));
    return true;
}

// --- TParamGrid -----------------------------------------------------------------------------

TParamGrid::TParamGrid(QWidget* parent, TParamModel* model) : QTableView(parent), model_(model) {
    setObjectName(QStringLiteral("Grid"));
    setModel(model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // Left on, the view would step through the cells with Tab by itself, past the order set in
    // keyPressEvent.
    setTabKeyNavigation(false);  // Tab is ours
    horizontalHeader()->resizeSection(0, 121);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setFixedWidth(30);
    verticalHeader()->setSectionsMovable(true);
    // a row dragged onto another exchanges the two lines
    connect(verticalHeader(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        Guarded(nullptr, true, [&] {
            QHeaderView* h = verticalHeader();
            // Moving the section back would raise sectionMoved again and call this handler a
            // second time. As the move is undone, visual and logical order stay equal, and from +
            // 1 and to + 1 are valid row numbers. A drop on the row for a new name is refused by
            // Exchange.
            QSignalBlocker block(h);
            h->moveSection(to, from);  // the view keeps its order; the lines move
            if (model_->Rows().Exchange(from + 1, to + 1)) model_->Reload();
        });
    });
}

// Without a current cell, the first row stands in, and ActiveCol does the same with the first
// column.
int TParamGrid::ActiveRow() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 1; }

int TParamGrid::ActiveCol() const { return currentIndex().isValid() ? currentIndex().column() + 1 : 1; }

void TParamGrid::MoveTo(int row, int col) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow. In a model of four rows, MoveTo(9, 3) goes to row 4, column 2.
    row = std::clamp(row, 1, std::max(1, model_->rowCount()));
    col = std::clamp(col, 1, 2);
    setCurrentIndex(model_->index(row - 1, col - 1));
}

// QWidget handles Tab and Backtab as a focus change before keyPressEvent gets them, so they are
// caught here and passed on directly.
bool TParamGrid::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(k);
            return true;
        }
    }
    return QTableView::event(e);
}

void TParamGrid::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const int row = ActiveRow(), col = ActiveCol();
    TParamRows& rows = model_->Rows();
    bool handled = true;
    Guarded(nullptr, true, [&] {
        if (ctrl && e->key() == Qt::Key_Insert) {
            // The reload drops the current cell, so the position read at the start is set again.
            // The old row number now belongs to the inserted line.
            if (rows.InsertBefore(row)) model_->Reload();
            MoveTo(row, col);
        } else if (ctrl && e->key() == Qt::Key_Delete) {
            // The line that followed moves up into this row number; after the last row, MoveTo
            // clamps.
            if (rows.Delete(row)) model_->Reload();
            MoveTo(row, col);
        } else if (ctrl && e->key() == Qt::Key_Down) {
            rows.Append();
            model_->Reload();
            // Goes to the line just added, in the same column.
            MoveTo(rows.Count(), col);
        } else if (e->key() == Qt::Key_Backtab || (e->key() == Qt::Key_Tab && shift)) {
            // Backwards, a name is followed by the value of the row above; the first name is the
            // end of the way.
            if (col > 1)
                MoveTo(row, col - 1);
            else if (row > 1)
                MoveTo(row - 1, 2);
        } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Tab) {
            // Forwards, the cells run (1,1), (1,2), (2,1) and so on. The check skips the value
            // cell of the row for a new name, which can't be edited yet.
            if (col < 2 && rows.CanEndEdit(row, 2))
                MoveTo(row, 2);
            else if (row < rows.RowCount())
                MoveTo(row + 1, 1);
            else
                MoveTo(row, 1);  // the new line's row: its name comes first
        } else {
            handled = false;
        }
    });
    // An accepted Enter does not travel up to TPanelParams, whose own handler would move the focus
    // out of the grid. Unhandled keys go to the view, which moves with the arrows and starts
    // editing.
    if (handled)
        e->accept();
    else
        QTableView::keyPressEvent(e);
}

void TParamGrid::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    // Opening a cell editor takes the focus from the view as well, so OnFocus(false) doesn't have
    // to mean that the user left the grid.
    if (OnFocus) OnFocus(true);
}

void TParamGrid::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    if (OnFocus) OnFocus(false);
}

// --- TScriptHighlighter -------------------------------------------------------------------

TScriptHighlighter::TScriptHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void TScriptHighlighter::Tokenize() {
    // comments and strings run over lines: the whole text is read at once
    text_ = document()->toPlainText();
    const std::string utf8 = text_.toStdString();
    // The tokens come with byte positions, but Qt formats by UTF-16 units. For "ä1" the bytes give
    // 0, 0, 1 and the end entry 2, so the digit at byte 2 is found at character 1.
    std::vector<int> charAt(utf8.size() + 1, 0);  // byte offset -> character offset
    int c = 0;
    for (size_t b = 0; b < utf8.size();) {
        const size_t at = b;
        const uint32_t cp = NextUtf8(utf8, b);
        std::fill(charAt.begin() + static_cast<std::ptrdiff_t>(at), charAt.begin() + static_cast<std::ptrdiff_t>(b), c);
        c += cp != kNotUtf8 && cp >= 0x10000 ? 2 : 1;  // beyond the basic plane: two UTF-16 units
    }
    // The extra entry serves a token that ends exactly with the text.
    charAt[utf8.size()] = c;
    spans_.clear();
    for (const ScriptToken& t : ScriptTokenize(utf8)) {
        const size_t b0 = static_cast<size_t>(t.start), b1 = static_cast<size_t>(t.start + t.length);
        // A token reaching past the text would index beyond charAt.
        if (b1 > utf8.size()) continue;
        const int s = charAt[b0];
        spans_.push_back({s, charAt[b1] - s, static_cast<int>(t.kind)});
    }
}

void TScriptHighlighter::highlightBlock(const QString& text) {
    // A block's length includes its line separator, so the end is the start of the next line.
    // characterCount() likewise counts a closing separator that toPlainText() leaves out, hence
    // the + 1 in the comparison.
    const int from = currentBlock().position(), to = from + currentBlock().length();
    // an edit shows as a block that no longer matches the text last read
    if (text_.size() + 1 != document()->characterCount() || QStringView(text_).mid(from, text.size()) != text)
        Tokenize();
    bool open = false;  // a comment or text that runs on into the next line
    auto format = [](const QColor& colour, bool bold, bool italic) {
        QTextCharFormat f;
        f.setForeground(colour);
        if (bold) f.setFontWeight(QFont::Bold);
        f.setFontItalic(italic);
        return f;
    };
    for (const Span& s : spans_) {
        // Spans use positions in the whole text; those that don't touch this line are passed over.
        if (s.start + s.length <= from || s.start >= to) continue;
        QTextCharFormat f;
        switch (static_cast<TokKind>(s.kind)) {
            case TokKind::Keyword: f = format(QColor(0, 0, 140), true, false); break;
            case TokKind::Integer:
            case TokKind::Real: f = format(QColor(150, 70, 0), false, false); break;
            case TokKind::String: f = format(QColor(0, 130, 0), false, false); break;
            case TokKind::Comment: f = format(QColor(110, 110, 110), false, true); break;
            case TokKind::Error: f = format(QColor(200, 0, 0), false, false); break;
            // Other kinds keep the plain format and don't count as running on.
            default: continue;
        }
        // Cuts the span to this line and makes it relative to it: a comment from 5 to 30 on a line
        // from 10 to 18 gives 0 to 8.
        const int a = std::max(s.start, from) - from, b = std::min(s.start + s.length, to) - from;
        setFormat(a, b - a, f);
        if (s.start + s.length >= to) open = true;
    }
    // a changed end state makes the highlighter go on with the next line
    setCurrentBlockState(open ? 1 : 0);
}

// --- TPanelParams ---------------------------------------------------------------------------

namespace {

// Captions go through UTF-8 because some contain umlauts.
QGroupBox* NewBox(QWidget* parent, const char* caption, const char* name) {
    auto* b = new QGroupBox(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QPushButton* NewButton(QWidget* parent, const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

TPanelParams::TPanelParams(QWidget* owner) : TBaseForm(owner) {
    SetCaption(" Allgemeine Parameter");
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    // a window of its own: the item panels of the base are not used
    Container->hide();
    PnlCondition->hide();
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The order here sets the page indexes, and the pg constants have to agree with it: they pick
    // the tab widgets, and two of them also index Lists.
    const char* const pages[4] = {"Variablen", "Funktionen", "Globale Variablen", "Kommentar"};
    for (int p = 0; p < 4; ++p) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(p + 1));
        // A layout built with a widget installs itself there, which is why page->layout() works on
        // the next line.
        new QVBoxLayout(page);
        page->layout()->setContentsMargins(2, 2, 2, 2);
        PageControl1->addTab(page, QString::fromUtf8(pages[p]));
    }
    GridModel = new TParamModel(this);
    // The grid begins on the variables page; PageControl1Change moves it to the globals page when
    // that is opened.
    Grid = new TParamGrid(PageControl1->widget(pgVariables), GridModel);
    PageControl1->widget(pgVariables)->layout()->addWidget(Grid);
    FldFunctions = new TMemo(PageControl1->widget(pgFunctions));
    FldFunctions->setObjectName(QStringLiteral("FldFunctions"));
    FldFunctions->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FldFunctions->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The document is the highlighter's parent and deletes it, so no pointer is kept.
    new TScriptHighlighter(FldFunctions->document());
    PageControl1->widget(pgFunctions)->layout()->addWidget(FldFunctions);
    FldComment = new TMemo(PageControl1->widget(pgComment));
    FldComment->setObjectName(QStringLiteral("FldComment"));
    PageControl1->widget(pgComment)->layout()->addWidget(FldComment);
    main->addWidget(PageControl1, 1);

    auto* boxes = new QHBoxLayout;
    main->addLayout(boxes);
    auto* left = new QVBoxLayout;
    boxes->addLayout(left);

    BoxFields = NewBox(this, " Felder ", "BoxFields");
    auto* fl = new QHBoxLayout(BoxFields);
    fl->setContentsMargins(4, 2, 4, 4);
    // Not exclusive, as several fields can be chosen together.
    FieldButtons = new TToolBar(BoxFields, "FieldButtons", false);
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "BtnField" + std::to_string(n);
        // Tags 1 to 4 start with the captions A to D, which FormShow replaces by the machine's
        // names.
        FieldButtons->Add(name.c_str(), n, std::string(1, static_cast<char>('A' + n - 1)));
    }
    fl->addWidget(FieldButtons);
    ChkAutomatic = new QCheckBox(QStringLiteral("Automatik"), BoxFields);
    ChkAutomatic->setObjectName(QStringLiteral("ChkAutomatic"));
    fl->addWidget(ChkAutomatic);
    left->addWidget(BoxFields);

    BoxFin = NewBox(this, " Freifahren ", "BoxFin");
    auto* gf = new QGridLayout(BoxFin);
    gf->setContentsMargins(4, 2, 4, 4);
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
        ChkFin[a] = new QCheckBox(QStringLiteral("%1:").arg(QLatin1String(axes[a])), BoxFin);
        ChkFin[a]->setObjectName(QStringLiteral("ChkFin%1").arg(QLatin1String(axes[a])));
        FldFin[a] = NewLengField(BoxFin, ("FldFin" + std::string(axes[a])).c_str());
        gf->addWidget(ChkFin[a], a, 0);
        gf->addWidget(FldFin[a], a, 1);
        gf->addWidget(FldFin[a]->UnitLabel(), a, 2);
    }
    left->addWidget(BoxFin);

    BoxAnschlag = NewBox(this, " Anschlag ", "BoxAnschlag");
    auto* al = new QHBoxLayout(BoxAnschlag);
    al->setContentsMargins(4, 2, 4, 4);
    edtAnschlag = new QComboBox(BoxAnschlag);
    edtAnschlag->setObjectName(QStringLiteral("edtAnschlag"));
    al->addWidget(edtAnschlag);
    left->addWidget(BoxAnschlag);

    BoxSafe = NewBox(this, " Überfahrhöhe ", "BoxSafe");
    auto* gs = new QGridLayout(BoxSafe);
    gs->setContentsMargins(4, 2, 4, 4);
    const char* const sides[5] = {"oben: ", "links:", "vorn:", "rechts:", "hinten:"};
    // The row number is also the index for GetSafetyDist in EditPanelParams, so the captions can't
    // be reordered alone.
    for (int s = 0; s < 5; ++s) {
        FldSafe[s] = NewLengField(BoxSafe, ("FldSafe" + std::to_string(s)).c_str());
        gs->addWidget(NewLabel(BoxSafe, sides[s]), s, 0);
        gs->addWidget(FldSafe[s], s, 1);
        gs->addWidget(FldSafe[s]->UnitLabel(), s, 2);
    }
    boxes->addWidget(BoxSafe, 0, Qt::AlignTop);

    auto* buttons = new QHBoxLayout;
    main->addLayout(buttons);
    BtnTranslate = NewButton(this, "Übersetzen", "BtnTranslate");
    buttons->addWidget(BtnTranslate);
    buttons->addStretch(1);
    BtnNextField = NewButton(this, "&Weiter", "BtnNextField");
    BtnNextField->setAutoDefault(false);
    BtnNextField->hide();  // Enter moves the focus on (see keyPressEvent)
    BtnOK = NewButton(this, "OK", "BtnOK");
    BtnAbort = NewButton(this, "Abbrechen", "BtnAbort");
    buttons->addWidget(BtnNextField);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnAbort);
    resize(560, 520);

    FieldButtons->OnClick = [this](TExtSpeedButton* b) { BtnFieldClick(b->Tag, b->isChecked()); };
    Handle(ChkAutomatic, &QCheckBox::clicked, [this](bool) { ChkAutomaticClick(); });
    // Connected after the pages were added, since the first addTab already raises currentChanged.
    Handle(PageControl1, &QTabWidget::currentChanged, [this](int page) { PageControl1Change(page); });
    Handle(BtnNextField, &QPushButton::clicked, [this](bool) { BtnNextFieldClick(); });
    Handle(BtnTranslate, &QPushButton::clicked, [this](bool) { BtnTranslateClick(); });
    Handle(BtnOK, &QPushButton::clicked, [this](bool) {
        // The result must be set before close(), because closeEvent turns an open result into an
        // abort.
        result_ = 1;
        close();
    });
    Handle(BtnAbort, &QPushButton::clicked, [this](bool) {
        result_ = 0;
        close();
    });
}

TPanelParams::~TPanelParams() = default;

void TPanelParams::FormCreate() {
    // translated like every form; the language editor only with LangEdit
    TBaseForm::FormCreate();
    BtnTranslate->setVisible(SystemRec.LangEdit);
    for (TStringList& l : Lists) l.Clear();
}

void TPanelParams::FormShow() {
    TMachine* m = CurrentMachine();
    // Needs a machine with a definition to name the fields.
    if (!m || !m->Def()) return;  // the buttons keep their designed captions
    for (TExtSpeedButton* b : FieldButtons->Buttons()) {
        const std::string name = m->Def()->GetField(b->Tag).Name;
        if (!name.empty()) b->setText(QString::fromStdString(name));
        // A field without a name in the machine's definition gets no button on screen, though its
        // flag stays as loaded.
        b->setVisible(!name.empty());
    }
}

void TPanelParams::BtnFieldClick(int tag, bool down) {
    // Tags count from 1, flags from 0. Choosing a field ends the automatic mode, but releasing the
    // last one doesn't bring it back.
    Flags[static_cast<size_t>(tag - 1)] = down;
    if (down) ChkAutomatic->setChecked(false);
}

void TPanelParams::ChkAutomaticClick() {
    // Switching the mark off changes no field; switching it on clears them all.
    if (!ChkAutomatic->isChecked()) return;
    for (TExtSpeedButton* b : FieldButtons->Buttons()) b->setChecked(false);
    // setChecked raises no clicked, so BtnFieldClick doesn't run and the flags have to be cleared
    // here.
    Flags.fill(false);
}

void TPanelParams::PageControl1Change(int page) {
    // The function and comment pages have memos of their own and no use for the grid.
    if (page != pgVariables && page != pgGlobals) return;
    // The model works on the dialog's own lists, so edits don't touch the document before OK.
    GridModel->SetLines(&Lists[page]);
    QWidget* sheet = PageControl1->widget(page);
    if (Grid->parentWidget() != sheet) {
        Grid->setParent(sheet);
        sheet->layout()->addWidget(Grid);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        Grid->show();
    }
    Grid->MoveTo(1, 1);
    Grid->setFocus();
}

void TPanelParams::BtnNextFieldClick() { focusNextChild(); }

void TPanelParams::keyPressEvent(QKeyEvent* e) {
    // Enter with Ctrl isn't caught here and goes on to the base form.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ControlModifier)) {
        BtnNextFieldClick();  // the grid and the memos keep their own Enter
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        result_ = 0;
        close();
        e->accept();
        return;
    }
    TBaseForm::keyPressEvent(e);
}

void TPanelParams::closeEvent(QCloseEvent* e) {
    // Covers closing by the window frame: a result still at -1 becomes an abort, while the 1 set
    // by OK is kept.
    if (result_ < 0) result_ = 0;
    TBaseForm::closeEvent(e);
}

bool TPanelParams::Execute() {
    // -1 means undecided and keeps the loop below running, also when the dialog is run a second
    // time.
    result_ = -1;
    // A RunModal that has been set decides the result in place of the window and its event loop.
    if (RunModal) return RunModal(this);
    show();
    QEventLoop loop;
    // The dialog may be destroyed while events are processed. The guarded pointer then turns null,
    // is tested before any member is read, and the result is false.
    QPointer<TPanelParams> self(this);
    while (self && result_ < 0 && isVisible()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (self) hide();
    return self && result_ == 1;
}

// --- the run of the dialog ------------------------------------------------------------------

namespace {

// The retract and safety values as they were when the dialog opened: the bound
// fields write into the panel at once, an abort puts them back.
class TRetractSnapshot {
public:
    // Has to be built before the fields are bound, so that it copies the untouched values.
    explicit TRetractSnapshot(TItemPanel* panel) : panel_(panel) {
        useFin_ = {panel->UseFinX, panel->UseFinY, panel->UseFinZ};
        fin_.Assign(panel->Fin());
        for (int s = 0; s < 5; ++s) safety_[s].Assign(panel->GetSafetyDist(s));
    }
    void Restore() {
        panel_->UseFinX = useFin_[0];
        panel_->UseFinY = useFin_[1];
        panel_->UseFinZ = useFin_[2];
        panel_->Fin()->Assign(&fin_);
        for (int s = 0; s < 5; ++s) panel_->GetSafetyDist(s)->Assign(&safety_[s]);
    }

private:
    TItemPanel* panel_;
    std::array<bool, 3> useFin_{};
    TExpVektor fin_;
    TExpDouble safety_[5];
};

// A document's settings file as the document reads it: the setting, else the
// default name in the configuration folder.
std::string ScriptFilePath(const std::string& configured, const char* fallback) {
    return ResolvePath(configured.empty() ? MakeAbsolutePath(fallback, ConfDir) : configured);
}

TStringList LinesOf(const QPlainTextEdit* memo) {
    TStringList l;
    l.SetText(memo->toPlainText().toStdString());
    return l;
}

// Joining puts no line break after the last line, so an empty list gives an empty memo.
// setPlainText also clears the undo history, and undo can't go back behind the loaded text.
void ShowLines(QPlainTextEdit* memo, const TStringList& lines) {
    QStringList q;
    for (int i = 0; i < lines.Count(); ++i) q << QString::fromStdString(lines[i]);
    memo->setPlainText(q.join(QLatin1Char('\n')));
}

}  // namespace

bool EditPanelParams(TSelkDoc* doc, bool restricted) {
    KV_CHECK(doc != nullptr);
    TItemPanel* panel = doc->ItemPanel();
    KV_CHECK(panel != nullptr);
    auto dlg = std::make_unique<TPanelParams>(QApplication::activeWindow());
    dlg->FormCreate();
    // Abort leaves nothing to save: the document's flag and its parameter lines
    // (which the dialog fills in at its start) as they were
    const bool wasModified = doc->Modified();
    const TStringList paramsBefore = doc->Params() ? *doc->Params() : TStringList();
    bool ok = false;
    {
        TUpdateBracket bracket(panel);
        TRetractSnapshot snapshot(panel);
        try {
            dlg->ChkFin[0]->setChecked(panel->UseFinX);
            dlg->ChkFin[1]->setChecked(panel->UseFinY);
            dlg->ChkFin[2]->setChecked(panel->UseFinZ);
            TExpDouble* fin[3] = {panel->Fin()->X(), panel->Fin()->Y(), panel->Fin()->Z()};
            // From here on, typing in a length field changes the panel itself; the other controls
            // are read after OK.
            for (int a = 0; a < 3; ++a) dlg->BindLeng(fin[a], dlg->FldFin[a]);
            for (int s = 0; s < 5; ++s) dlg->BindLeng(panel->GetSafetyDist(s), dlg->FldSafe[s]);

            bool automatic = false;
            ReadFieldsText(panel->Felder()->GetValue(), dlg->Flags, automatic);
            // Setting the buttons from code runs no click handler, so the flags just read and the
            // automatic mark don't disturb one another.
            for (TExtSpeedButton* b : dlg->FieldButtons->Buttons())
                b->setChecked(dlg->Flags[static_cast<size_t>(b->Tag - 1)]);
            dlg->ChkAutomatic->setChecked(automatic);

            dlg->edtAnschlag->clear();
            TMachine* m = CurrentMachine();
            if (m && m->Def()) {
                TMaschDef* def = m->Def();
                for (int n = 1; n <= def->EdgeCount(); ++n) {
                    const TEdgeRec e = def->GetEdge(n);
                    // The edge number is stored with the entry because disabled edges are left
                    // out: with edges 1 and 3 enabled, the entry at index 1 carries the number 3.
                    if (e.Enabled) dlg->edtAnschlag->addItem(QString::fromStdString(e.Name), n);
                }
            }
            // A stop that isn't listed gives -1 and leaves the box without a choice, and OK then
            // stores 0.
            dlg->edtAnschlag->setCurrentIndex(dlg->edtAnschlag->findData(doc->Placement().Anschlag()));

            // Must come before the copy in the next line, which would otherwise miss what the
            // update fills in.
            doc->Formulas().UpdateParams();
            if (TStringList* params = doc->Params()) dlg->Lists[TPanelParams::pgVariables] = *params;
            ShowLines(dlg->FldFunctions, doc->Formulas().Functions());
            if (doc->ItemPlatte()) ShowLines(dlg->FldComment, doc->ItemPlatte()->Comment);
            dlg->Lists[TPanelParams::pgGlobals] = doc->Formulas().Globals;

            dlg->PageControl1->setCurrentIndex(TPanelParams::pgVariables);
            // Called directly because setCurrentIndex raises no signal if the page is already the
            // current one. The lists are filled by now, so the model starts with their lines.
            dlg->PageControl1Change(TPanelParams::pgVariables);
            // A restricted call locks fields and stop against the user; on OK they are still
            // written back from what was loaded.
            dlg->BoxFields->setEnabled(!restricted);
            dlg->BoxAnschlag->setEnabled(!restricted);
            dlg->FormShow();

            ok = dlg->Execute();
            if (ok) {
                dlg->Grid->setFocus();  // a cell still being edited is saved
                QApplication::processEvents();
                panel->UseFinX = dlg->ChkFin[0]->isChecked();
                panel->UseFinY = dlg->ChkFin[1]->isChecked();
                panel->UseFinZ = dlg->ChkFin[2]->isChecked();
                panel->Felder()->SetValue(FieldsText(dlg->ChkAutomatic->isChecked(), dlg->Flags));
                // No choice gives an invalid value and is stored as stop 0.
                const QVariant stop = dlg->edtAnschlag->currentData();
                doc->Placement().SetAnschlag(stop.isValid() ? stop.toInt() : 0);
                doc->Formulas().ClearParams();
                if (TStringList* params = doc->Params()) *params = dlg->Lists[TPanelParams::pgVariables];
                doc->Formulas().SetFunctions(LinesOf(dlg->FldFunctions));
                doc->Formulas().Globals = dlg->Lists[TPanelParams::pgGlobals];
                if (doc->ItemPlatte()) doc->ItemPlatte()->SetComment(LinesOf(dlg->FldComment));
                // A failed save doesn't turn OK into an abort: SavePanelScripts reports it, and
                // the document keeps the new values.
                SavePanelScripts(doc);
            } else {
                // The fields are released first, so none is still tied to the values being put
                // back.
                dlg->Bindings().Clear();
                snapshot.Restore();
            }
        } catch (...) {
            // An exception is treated like an abort before it travels on. The same steps are
            // needed here because the normal path below is skipped.
            dlg->Bindings().Clear();
            snapshot.Restore();
            throw;
        }
        dlg->Bindings().Clear();
    }  // the bracket closes: the panel's change, if any, is told
    // Has to follow the bracket: whatever its closing tells about the panel comes before the old
    // flag is set, and so can't override it.
    if (!ok) {
        if (TStringList* params = doc->Params()) *params = paramsBefore;
        doc->SetModified(wasModified);
    }
    return ok;
}

bool SavePanelScripts(TSelkDoc* doc) {
    // An empty setting falls back to the named file in the configuration folder.
    const std::string globals = ScriptFilePath(SystemRec.GlobFile, "KORVANE.GLB");
    const std::string functions = ScriptFilePath(SystemRec.FuncFile, "SelkFunc.PAS");
    try {
        // The globals are written first. If the functions then fail, the globals file is already
        // new, and the result is still false.
        doc->Formulas().Globals.SaveToFile(globals);
        doc->Formulas().Functions().SaveToFile(functions);
    } catch (const std::exception& e) {
        // the document keeps what the user confirmed; reading the old files back would lose it
        ReportFailure(nullptr, e.what(), true);
        return false;
    }
    // Reached after both files were written, so what is read back is what was just saved.
    doc->Formulas().LoadScriptFiles();
    return true;
}

}  // namespace kv
