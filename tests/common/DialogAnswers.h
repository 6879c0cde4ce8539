#pragma once
// The test program's one dialog runner: answers modal dialogs by their type.
// An answer planted for a type takes its dialogs and those derived from it;
// the latest planted answer that fits wins; the answer for any dialog
// (OnAny) comes last; a dialog nothing answers runs exec().
#include <QDialog>
#include <QFileDialog>
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

#include "platform/widgets/DialogRunner.h"

class DialogAnswers : public IDialogRunner {
 public:
  // Answers dialogs of the types Ds... with answer(D&) or answer(QDialog&).
  template <class D, class... More, class F>
  void On(F answer) {
    Off<D, More...>();
    add<D, More...>(std::make_shared<F>(std::move(answer)));
  }
  // Forgets the answers of the types Ds...
  template <class... Ds>
  void Off() {
    (forget(typeid(Ds)), ...);
  }
  template <class F>
  void OnAny(F answer) {
    any_ = [answer = std::move(answer)](QDialog& d) mutable { return int(answer(d)); };
  }
  void OffAny() { any_ = nullptr; }
  // Forgets every answer.
  void Clear() {
    entries_.clear();
    any_ = nullptr;
  }

  int Run(QDialog& dialog) override {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->Fits(dialog)) {
        // The answer may plant others: keep it alive while it runs.
        const std::function<int(QDialog&)> answer = it->Answer;
        return answer(dialog);
      }
    if (any_) {
      const std::function<int(QDialog&)> answer = any_;
      return answer(dialog);
    }
    return dialog.exec();
  }

 private:
  struct Entry {
    std::type_index Type;
    std::function<bool(QDialog&)> Fits;
    std::function<int(QDialog&)> Answer;
  };
  template <class D, class... More, class F>
  void add(const std::shared_ptr<F>& answer) {
    entries_.push_back({typeid(D), [](QDialog& d) { return dynamic_cast<D*>(&d) != nullptr; },
                        [answer](QDialog& d) { return int((*answer)(*dynamic_cast<D*>(&d))); }});
    if constexpr (sizeof...(More) > 0) add<More...>(answer);
  }
  void forget(const std::type_index& type) {
    std::erase_if(entries_, [&](const Entry& e) { return e.Type == type; });
  }
  std::vector<Entry> entries_;
  std::function<int(QDialog&)> any_;
};

// The answers of the running test program, installed on first use.
inline DialogAnswers& TestDialogs() {
  static DialogAnswers answers;
  static const bool installed = (SetDialogRunner(&answers), true);
  (void)installed;
  return answers;
}

// Answers file dialogs: pick(dialog) names the file, "" cancels.
template <class F>
void AnswerFileDialogs(F pick) {
  TestDialogs().On<QFileDialog>([pick](QFileDialog& d) mutable {
    const QString name = pick(d);
    if (name.isEmpty()) return int(QDialog::Rejected);
    d.selectFile(name);
    return int(QDialog::Accepted);
  });
}
