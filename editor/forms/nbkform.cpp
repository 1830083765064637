/*
 * Supplies a tabbed edit form: the constructor puts a page control into the base form's container,
 * and AddPage appends pages to it.
 */
#include "editor/forms/nbkform.h"

#include <QLayout>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv {

TNoteBookForm::TNoteBookForm(QWidget* owner) : TBaseForm(owner) {
    PageControl1 = new QTabWidget(Container);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Relies on the base constructor having given Container a layout.
    Container->layout()->addWidget(PageControl1);
    TabSheet1 = AddPage("TabSheet1", "TabSheet1");
}

QWidget* TNoteBookForm::AddPage(const std::string& caption, const char* name) {
    auto* page = new QWidget(PageControl1);
    page->setObjectName(QString::fromLatin1(name));
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(3, 3, 3, 3);
    lay->setSpacing(4);
    // The tab control takes over the page.
    PageControl1->addTab(page, QString::fromStdString(caption));
    return page;
}

}  // namespace kv
