/*
 * Ties a one-line Qt edit to a CMyEdit: the destructor reports to it only while m_pKept is set,
 * which the callback handed to Attach clears.
 */
#include "controls/gui/EditWidget.h"

EditWidget::EditWidget(CMyEdit& kept, int id, QWidget* parent)
    : QLineEdit(parent), m_pKept(&kept) {
  setObjectName(QString::number(id));
  kept.Attach(this, [this] { m_pKept = nullptr; });
}

EditWidget::~EditWidget() {
  if (m_pKept) m_pKept->OnWindowDestroyed();
}

void EditWidget::SetText(const std::string& text) { setText(QString::fromStdString(text)); }

std::string EditWidget::GetText() const { return text().toStdString(); }
