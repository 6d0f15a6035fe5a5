#include "ui/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

namespace
{
/// The label in the same window whose buddy is the control.
const QLabel* BuddyLabel(const QWidget& root, const QWidget& control)
{
    for (const QLabel* const label : root.findChildren<QLabel*>()) {
        if (label->buddy() == &control)
            return label;
    }
    return nullptr;
}

QString LabelOf(const QWidget& root, const QWidget& control)
{
    if (const auto* const button = qobject_cast<const QAbstractButton*>(&control))
        return button->text();
    if (const QLabel* const label = BuddyLabel(root, control))
        return label->text();
    if (const auto* const edit = qobject_cast<const QLineEdit*>(&control))
        return edit->placeholderText();
    if (const auto* const combo = qobject_cast<const QComboBox*>(&control)) {
        if (combo->lineEdit())
            return combo->lineEdit()->placeholderText();
    }
    return {};
}

/// A window as a screen reader sees it, with one more action than Qt gives it: close, as
/// the close box does (the main window still asks before it ends, a dialog is cancelled).
class AccessibleWindow : public QAccessibleWidget
{
public:
    AccessibleWindow(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

    QString text(QAccessible::Text t) const override
    {
        // A message box is read by its text when it has no caption, as Qt reads it.
        const auto* const box = qobject_cast<const QMessageBox*>(widget());
        if (box && t == QAccessible::Value)
            return box->text();
        QString text = QAccessibleWidget::text(t);
        if (box && t == QAccessible::Name && text.isEmpty())
            text = box->text();
        return text;
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << Accessibility::CloseActionName();
    }

    QString localizedActionName(const QString& name) const override
    {
        if (name == Accessibility::CloseActionName())
            return QStringLiteral("关闭");
        return QAccessibleWidget::localizedActionName(name);
    }

    QString localizedActionDescription(const QString& name) const override
    {
        if (name == Accessibility::CloseActionName())
            return QStringLiteral("关闭窗口");
        return QAccessibleWidget::localizedActionDescription(name);
    }

    void doAction(const QString& name) override
    {
        if (name == Accessibility::CloseActionName()) {
            widget()->close();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

/// A combo box named by its label and valued by its text. Qt's own interface names it by
/// its value on Linux, so a screen reader would say "A123456789" instead of "股东帐号".
class AccessibleComboBox : public QAccessibleWidget
{
public:
    explicit AccessibleComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.editable = combo()->isEditable();
        return state;
    }

    // The drop-down list first, then the edit field, as Qt orders them.
    int childCount() const override { return combo()->isEditable() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->isEditable())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (combo()->isEditable() && child->object() == combo()->lineEdit())
            return 1;
        if (child->object() == combo()->view())
            return 0;
        return -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} << QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* TerminalInterfaces(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* const widget = static_cast<QWidget*>(object);
    // Asked class by class from the most derived: the first that matches decides.
    if (className == QLatin1String("QComboBox"))
        return new AccessibleComboBox(static_cast<QComboBox*>(widget));
    if (!widget->isWindow())
        return nullptr;
    if (className == QLatin1String("QMessageBox"))
        return new AccessibleWindow(widget, QAccessible::AlertMessage);
    if (className == QLatin1String("QDialog"))
        return new AccessibleWindow(widget, QAccessible::Dialog);
    return nullptr;
}
} // namespace

QString Accessibility::SpokenLabel(const QString& label)
{
    QString spoken;
    spoken.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar ch = label.at(i);
        if (ch == QLatin1Char('&')) {
            // "&&" is a literal ampersand; a single one marks the next letter.
            if (i + 1 < label.size() && label.at(i + 1) == QLatin1Char('&'))
                spoken += label.at(++i);
            continue;
        }
        spoken += ch;
    }
    // A space between two characters beyond ASCII only spaces the label out.
    QString result;
    result.reserve(spoken.size());
    for (qsizetype i = 0; i < spoken.size(); ++i) {
        const QChar ch = spoken.at(i);
        const bool spacing = ch == QLatin1Char(' ') && i > 0 && i + 1 < spoken.size() &&
                             spoken.at(i - 1).unicode() >= 0x80 &&
                             spoken.at(i + 1).unicode() >= 0x80;
        if (!spacing)
            result += ch;
    }
    return result.trimmed();
}

void Accessibility::NameControls(QWidget& root)
{
    QList<QWidget*> controls = root.findChildren<QWidget*>();
    controls.prepend(&root);
    for (QWidget* const control : controls) {
        if (!control->accessibleName().isEmpty())
            continue;
        const bool isControl = qobject_cast<QAbstractButton*>(control) ||
                               qobject_cast<QLineEdit*>(control) ||
                               qobject_cast<QComboBox*>(control);
        if (!isControl)
            continue;
        // The edit field of an editable combo box is named as the box.
        const auto* const combo = qobject_cast<QComboBox*>(control->parentWidget());
        const QWidget& labelled = combo ? static_cast<const QWidget&>(*combo) : *control;
        const QString name = combo && !combo->accessibleName().isEmpty()
                                 ? combo->accessibleName()
                                 : Accessibility::SpokenLabel(LabelOf(root, labelled));
        if (!name.isEmpty())
            control->setAccessibleName(name);
    }
}

QString Accessibility::CloseActionName()
{
    return QStringLiteral("close");
}

void Accessibility::InstallInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(&TerminalInterfaces);
        return true;
    }();
    (void)installed;
}
