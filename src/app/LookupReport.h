#pragma once

namespace hj::mainwindow {
class MainWindow;
}

namespace hj::app {

// For the look-up start benchmark, when HJ_REPORT_LOOKUP is set: standard output gets
// "lookup-edit <x> <y>" (the centre of the cheque page's pinyin edit in the window, once
// the window is laid out and shown), "lists-filled <ns>" (the cheque page's look-up lists
// hold the address book) and, each time the find list has been drawn,
// "lookup-shown <ns> <rows> <pinyin text>"; <ns> is the steady clock's nanoseconds, as
// the first-paint report gives it. Nothing happens otherwise; the program runs on.
void reportLookupIfAsked(hj::mainwindow::MainWindow& window);

} // namespace hj::app
