// Answers modal dialogs by template id ("138", "175") from a queue of steps,
// run from inside each dialog's modal loop; a dialog without a step is
// cancelled so a test never hangs.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <deque>
#include <functional>
#include <string>

#include "app/ScopedHook.h"
#include "app/gui/ModalHook.h"

class ModalSteps {
 public:
  using Step = std::function<void(QDialog&)>;
  void Then(const std::string& dialogId, Step step) { steps.emplace_back(dialogId, std::move(step)); }

  std::deque<std::pair<std::string, Step>> steps;

 private:
  void Next(QDialog& d) {
    if (steps.empty()) {
      ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
      d.reject();
      return;
    }
    auto [id, step] = std::move(steps.front());
    steps.pop_front();
    EXPECT_EQ(d.objectName().toStdString(), id);
    step(d);
  }
  ScopedHook<ModalHook> m_installed{InstalledModalHook(), [this](QDialog& d) { Next(d); }};
};

template <class W = QWidget>
W* Control(QDialog& d, int id) {
  W* w = d.findChild<W*>(QString::number(id));
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

inline void Click(QDialog& d, int id) { Control<QAbstractButton>(d, id)->click(); }

// What a user does in a chooser: opens it and picks the item.
inline void Pick(QDialog& d, int id, const QString& text) {
  auto* c = Control<QComboBox>(d, id);
  const int i = c->findText(text, Qt::MatchExactly);
  ASSERT_GE(i, 0) << text.toStdString();
  c->setCurrentIndex(i);
  emit c->activated(i);
}

inline std::string Text(QDialog& d, int id) {
  if (auto* e = d.findChild<QLineEdit*>(QString::number(id))) return e->text().toStdString();
  if (auto* c = d.findChild<QComboBox*>(QString::number(id))) return c->currentText().toStdString();
  ADD_FAILURE() << "no text control " << id;
  return {};
}

inline std::vector<std::string> Items(QDialog& d, int id) {
  std::vector<std::string> items;
  auto* c = Control<QComboBox>(d, id);
  for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).toStdString());
  return items;
}
