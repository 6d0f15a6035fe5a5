/*
 * Shared helpers for the pages: per-column cell style names, an order tooltip built from status
 * and cancel reason, and placement of a row of title labels. CPage is the pages' base. Its key
 * handler turns Enter into a call to the virtual OnOK, which does nothing by default, and it
 * swallows Escape so the key never reaches the parent widget.
 */
#include "ui/pages/PageLayout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QStringList>

#include "ui/common/GbkText.h"

namespace PageLayout
{
std::string ColumnStyle(int column)
{
    // Column 3 gives "column3".
    return "column" + std::to_string(column);
}

QString OrderToolTip(const std::string& statusName, const std::string& cancelInfo)
{
    // A line is added only for a text that is non-empty after trimming, so blank texts give an
    // empty tooltip.
    QStringList lines;
    const QString status = FromGbk(statusName).trimmed();
    if (!status.isEmpty())
        lines << QStringLiteral("委托状态：") + status;
    const QString reason = FromGbk(cancelInfo).trimmed();
    if (!reason.isEmpty())
        lines << QStringLiteral("原因：") + reason;
    return lines.join(QLatin1Char('\n'));
}

void PlaceTitleRow(QLabel* const* labels, int count, int firstLeft, int firstWidth, int width,
                   int top)
{
    // Labels are laid edge to edge: each one starts where the previous one ended.
    int left = firstLeft;
    for (int i = 0; i < count; ++i) {
        const int labelWidth = i == 0 ? firstWidth : width;
        labels[i]->setGeometry(left, top, labelWidth, kTitleHeight);
        left += labelWidth;
    }
}
} // namespace PageLayout

CPage::CPage(QWidget* parent) : QWidget(parent) {}

CPage::~CPage() = default;

void CPage::OnOK() {}

void CPage::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepting the event stops it there, so only OnOK acts on Enter.
        event->accept();
        OnOK();
        return;
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
