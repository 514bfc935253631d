// The advanced-options dialog, template 175: a bidirectional switch and two
// port ranges. Nothing entered here reaches the rule.
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <QString>

class QCheckBox;
class QKeyEvent;

// A field into which at most maxChars characters can be typed; longer text
// can still arrive by pasting or SetText and is refused on OK.
class TypedLengthEdit : public QLineEdit {
  Q_OBJECT
 public:
  TypedLengthEdit(int maxChars, QWidget* parent) : QLineEdit(parent), m_nMaxChars(maxChars) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int m_nMaxChars;
};

class CAdvancedDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAdvancedDlg(QWidget* parent = nullptr);
  // Runs modally (the tests' modal hook first); OK or Cancel, which no one reads.
  int Run();

  void done(int result) override;

  static constexpr int kMaxChars = 5;

 private:
  bool ExchangeOnOk();

  QCheckBox* m_sourceRange;   // 1072
  QCheckBox* m_secondRange;   // 1073
  QCheckBox* m_bidirectional; // 1071
  TypedLengthEdit* m_initial1;  // 1022
  TypedLengthEdit* m_last1;     // 1023
  TypedLengthEdit* m_initial2;  // 1026
  TypedLengthEdit* m_last2;     // 1024
  QString m_strLast2, m_strInitial2, m_strLast1, m_strInitial1;
};
