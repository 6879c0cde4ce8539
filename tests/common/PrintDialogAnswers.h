#pragma once
// Answers to the print and page setup dialogs for TestDialogs(): the test
// fills in the dialog's printer (range, copies, output file) and says
// whether the dialog is accepted.
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "tests/common/DialogAnswers.h"

// answer(parent, printer, minPage, maxPage) -> accepted
template <class F>
void AnswerPrintDialogs(F answer) {
  TestDialogs().On<QPrintDialog>([answer](QPrintDialog& d) mutable {
    return answer(d.parentWidget(), *d.printer(), d.minPage(), d.maxPage()) ? int(QDialog::Accepted)
                                                                            : int(QDialog::Rejected);
  });
}

// answer(parent, printer) -> accepted
template <class F>
void AnswerPageSetupDialogs(F answer) {
  TestDialogs().On<QPageSetupDialog>([answer](QPageSetupDialog& d) mutable {
    return answer(d.parentWidget(), *d.printer()) ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
}

// answer(parent, printer) -> accepted, for a print dialog without page range.
template <class F>
void AnswerPrintDialogsWithoutRange(F answer) {
  TestDialogs().On<QPrintDialog>([answer](QPrintDialog& d) mutable {
    return answer(d.parentWidget(), *d.printer()) ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
}
