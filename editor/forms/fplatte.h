// The panel parameters dialog " Allgemeine Parameter": the document's
// variables and global variables in one name=value grid, its script functions
// and comment, the machine table fields used, the retract and safety heights
// of the panel and the machine stop.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTableView>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "editor/forms/formbase.h"
#include "foundation/classes.h"

class QComboBox;
class QGroupBox;
class QPushButton;
class QTabWidget;

namespace kv {

class TExpDouble;
class TExpVektor;
class TItemPanel;
class TSelkDoc;
class TToolBar;

// The panel's "Fields": "0" for automatic, else the numbers of the fields
// used in ascending order ("13"), or empty.
std::string FieldsText(bool automatic, const std::array<bool, 4>& flags);
// Field n is used when the digit n occurs; automatic when the text is "0".
void ReadFieldsText(const std::string& text, std::array<bool, 4>& flags, bool& automatic);

// The name=value lines of a list as rows of the grid, counted from 1; the row
// after the lines takes the name of a new line.
class TParamRows {
public:
    explicit TParamRows(TStringList* lines) : lines_(lines) {}
    TStringList* Lines() const { return lines_; }
    void SetLines(TStringList* lines) { lines_ = lines; }
    int Count() const { return lines_ ? lines_->Count() : 0; }
    int RowCount() const { return Count() + 1; }  // with the row for a new name
    // Column 1 the line's name, 2 its value; nothing past the lines.
    std::string Cell(int row, int col) const;
    // The lines in both columns, the new row only its name.
    bool CanEndEdit(int row, int col) const;
    // A name on the new row adds "name="; on a line, the name column renames
    // it and the value column sets its value. False where no edit may end.
    bool EditDone(int row, int col, const std::string& text);
    bool Exchange(int a, int b);   // two lines
    bool InsertBefore(int row);    // an empty line before the row (or after the lines)
    bool Delete(int row);          // only rows 1..count
    void Append();                 // an empty line at the end

private:
    TStringList* lines_;
};

// The table model over the rows of the active list.
class TParamModel : public QAbstractTableModel {
public:
    explicit TParamModel(QObject* parent) : QAbstractTableModel(parent), rows_(nullptr) {}
    TParamRows& Rows() { return rows_; }
    void SetLines(TStringList* lines);
    void Reload();  // after the lines changed under the model
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The column titles ("Variable", "Wert"), which the form's translation sets.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    TParamRows rows_;
    QString headers_[2] = {QStringLiteral("Variable"), QStringLiteral("Wert")};
};

// The grid with the list keys: Enter and Tab move on, Shift+Tab back,
// Ctrl+Insert inserts a line, Ctrl+Delete deletes one, Ctrl+Down appends one.
class TParamGrid : public QTableView {
public:
    TParamGrid(QWidget* parent, TParamModel* model);
    TParamModel* Model() const { return model_; }
    int ActiveRow() const;  // from 1
    int ActiveCol() const;  // 1 name, 2 value
    void MoveTo(int row, int col);
    std::function<void(bool entered)> OnFocus;

protected:
    bool event(QEvent* e) override;  // Tab and Shift+Tab move within the grid
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    TParamModel* model_;
};

// Marks the words, numbers, texts and comments of the script language.
class TScriptHighlighter : public QSyntaxHighlighter {
public:
    explicit TScriptHighlighter(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Span {
        int start, length, kind;
    };
    void Tokenize();
    std::vector<Span> spans_;  // of the whole text, in characters
    QString text_;             // the text they were read from
};

class TPanelParams : public TBaseForm {
public:
    explicit TPanelParams(QWidget* owner = nullptr);
    ~TPanelParams() override;

    enum TPage { pgVariables, pgFunctions, pgGlobals, pgComment };
    QTabWidget* PageControl1;
    TParamModel* GridModel;
    TParamGrid* Grid;
    QPlainTextEdit* FldFunctions;
    QPlainTextEdit* FldComment;
    QGroupBox* BoxFields;
    TToolBar* FieldButtons;  // BtnField1..BtnField4: tags 1..4
    QCheckBox* ChkAutomatic;
    QGroupBox* BoxFin;
    QCheckBox* ChkFin[3];             // ChkFinX, ChkFinY, ChkFinZ
    TFormelLengField* FldFin[3];      // FldFinX, FldFinY, FldFinZ
    QGroupBox* BoxSafe;
    TFormelLengField* FldSafe[5];     // top, left, front, right, rear
    QGroupBox* BoxAnschlag;
    QComboBox* edtAnschlag;  // each entry carries its stop's number
    QPushButton* BtnOK;
    QPushButton* BtnAbort;
    QPushButton* BtnNextField;
    QPushButton* BtnTranslate;

    TStringList Lists[4];  // the variables and the global variables are used
    std::array<bool, 4> Flags{};

    void FormCreate() override;
    void FormShow();
    void BtnFieldClick(int tag, bool down);
    void ChkAutomaticClick();
    void PageControl1Change(int page);
    void BtnNextFieldClick();
    // Shows the dialog modally: true for OK.
    bool Execute();
    // The modal run (tests put their own): answers true for OK.
    static inline std::function<bool(TPanelParams* dialog)> RunModal;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    int result_ = -1;
};

// Runs the dialog for the document; true when closed with OK, after which the
// globals and functions files are written and read back (SavePanelScripts).
// Restricted (a job-list place's document) leaves the fields and the stop as they are.
bool EditPanelParams(TSelkDoc* doc, bool restricted);

// Writes the document's global variables and functions to their files (each
// whole or not at all) and reads them back; a file that cannot be written is
// reported and the document keeps the text it has. False when one failed.
bool SavePanelScripts(TSelkDoc* doc);

}  // namespace kv
