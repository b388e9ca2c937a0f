#include "mainwindow/pages/BillPage.h"

namespace hj::mainwindow::pages {

BillPage::~BillPage() = default;

} // namespace hj::mainwindow::pages
