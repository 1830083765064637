// The password prompt of the operator forms ("Paßwort-Dialog").
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;

namespace kv {

class TTranslator;

class TPasswordDlg : public QDialog {
public:
    explicit TPasswordDlg(QWidget* parent = nullptr);
    ~TPasswordDlg() override;
    QLineEdit* Password() const { return password_; }
    QLabel* Label() const { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_;
    QLineEdit* password_;
    std::unique_ptr<TTranslator> translator_;
};

// The text typed when OK was pressed, "*" otherwise.
std::string AskPassword(QWidget* parent = nullptr);

}  // namespace kv
