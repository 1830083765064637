// The edit form with pages: the base form with a page control whose first
// page the descendants fill and to which they add their own pages.
#pragma once

#include "editor/forms/formbase.h"

class QTabWidget;

namespace kv {

class TNoteBookForm : public TBaseForm {
public:
    explicit TNoteBookForm(QWidget* owner = nullptr);
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    // A new page with a vertical layout.
    QWidget* AddPage(const std::string& caption, const char* name);
};

}  // namespace kv
