/*
 * Builds the order confirmation window and sends the exercise order from it. The constructor
 * creates seven read-only rows, the preview labels and two buttons, skins them and lays out the
 * preview. SetOrder keeps account, code, price and quantity in members, fills the boxes and runs
 * UpdatePreview, which checks the order against the trading context and then calls LayoutPreview
 * to fit the window to the warnings. OnConfirm builds the request from those same four members, so
 * SetOrder must run before the window is shown. The show and hide handlers move the keyboard
 * between this window and the page that owns it.
 */
#include "ui/pages/ConfirmDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>

#include <algorithm>

#include "trade/OrderCheck.h"
#include "trade/RequestEnding.h"
#include "trade/Requests.h"
#include "trade/TradeData.h"
#include "ui/common/GbkText.h"
#include "ui/common/MessageBoxes.h"
#include "ui/pages/UnknownOutcome.h"
#include "ui/skin/SkinEngine.h"
#include "util/Clock.h"
#include "util/util.h"

namespace
{
// One row of the window: the label's caption, read as UTF-8, and the box's objectName, read as
// Latin-1.
struct FieldSpec
{
    const char* caption;
    const char* objectName;
};

// Top to bottom, as the user reads the order.
constexpr FieldSpec kFields[CConfirmDlg::kFieldCount] = {
    {"股东帐号", "confirmAccountEdit"},    {"权证代码", "confirmCodeEdit"},
    {"行权价格", "confirmPriceEdit"},      {"权证名称", "confirmNameEdit"},
    {"标的代码", "confirmSourceCodeEdit"}, {"标的证券", "confirmStockNameEdit"},
    {"行权数量", "confirmQuantityEdit"},
};

// The skin takes the labels and boxes in the order of their control numbers, which puts
// the option name after the underlying code.
constexpr int kSkinOrder[CConfirmDlg::kFieldCount] = {
    CConfirmDlg::kAccount,  CConfirmDlg::kCode,       CConfirmDlg::kPrice,
    CConfirmDlg::kSoptName, CConfirmDlg::kSourceCode, CConfirmDlg::kStockName,
    CConfirmDlg::kQuantity,
};

// Row i sits at y = 22 + 36·i. Its label runs from x 28 and is 68 wide (104 − 28 − 8), and its box
// starts at x 104 and is 206 wide.
constexpr int kLabelX = 28;
constexpr int kEditX = 104;
constexpr int kFirstRowY = 22;
constexpr int kRowStep = 36;
constexpr int kEditWidth = 206;
constexpr int kEditHeight = 26;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 32;
// The preview starts 4 pixels below the last row slot: 22 + 7 × 36 + 4 = 278.
constexpr int kPreviewTop = kFirstRowY + CConfirmDlg::kFieldCount * kRowStep + 4;
// Preview lines run from the labels' left edge to the boxes' right edge: 104 + 206 − 28 = 282
// pixels.
constexpr int kPreviewWidth = kEditX + kEditWidth - kLabelX;
constexpr int kPreviewLineHeight = 22;
constexpr int kPreviewStep = 24;
constexpr int kButtonGap = 18;
constexpr int kBottomMargin = 20;
} // namespace

// The steps run in this order because skinning needs the controls to exist, and the window needs a
// size before any order is set.
CConfirmDlg::CConfirmDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(QStringLiteral("委托确认"));
    // With only the title and close hints set, the window has no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    CreateControls();
    SkinControls();
    LayoutPreview();
}

CConfirmDlg::~CConfirmDlg() = default;

void CConfirmDlg::CreateControls()
{
    for (int i = 0; i < kFieldCount; ++i) {
        const int y = kFirstRowY + i * kRowStep;
        m_labels[i] = new QLabel(QString::fromUtf8(kFields[i].caption), this);
        m_labels[i]->setGeometry(kLabelX, y, kEditX - kLabelX - 8, kEditHeight);
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setObjectName(QString::fromLatin1(kFields[i].objectName));
        m_edits[i]->setReadOnly(true);
        m_edits[i]->setGeometry(kEditX, y, kEditWidth, kEditHeight);
        // The box takes its row's caption as its accessible name, and setBuddy makes the label's
        // shortcut move focus to the box.
        m_edits[i]->setAccessibleName(m_labels[i]->text());
        m_labels[i]->setBuddy(m_edits[i]);
    }

    // No fixed accessible names: a screen reader reads each line whole, caption and value
    // ("预计行权金额：1250.00"), and the warnings themselves.
    m_lblEstimate = new QLabel(this);
    m_lblEstimate->setObjectName(QStringLiteral("estimateLabel"));
    m_lblFunds = new QLabel(this);
    m_lblFunds->setObjectName(QStringLiteral("fundsLabel"));
    m_lblWarning = new QLabel(this);
    m_lblWarning->setObjectName(QStringLiteral("warningLabel"));
    m_lblWarning->setWordWrap(true);
    // The colour follows the dynamic property "passed", which UpdatePreview sets. A property
    // selector is only read again after the widget is re-polished.
    m_lblWarning->setStyleSheet(QStringLiteral("QLabel[passed=\"true\"] { color: #0f7b4a; }"
                                               "QLabel[passed=\"false\"] { color: #b3261e; }"));
    for (QLabel* const label : {m_lblEstimate, m_lblFunds, m_lblWarning})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_btnConfirm = new QPushButton(QStringLiteral("确认"), this);
    m_btnConfirm->setObjectName(QStringLiteral("confirmButton"));
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnCancel->setObjectName(QStringLiteral("cancelConfirmButton"));
    // Neither is the default button: Enter must never send an order.
    for (QPushButton* const button : {m_btnConfirm, m_btnCancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    for (QPushButton* const button : {m_btnConfirm, m_btnCancel})
        button->resize(kButtonWidth, kButtonHeight);

    connect(m_btnConfirm, &QPushButton::clicked, this, &CConfirmDlg::OnConfirm);
    connect(m_btnCancel, &QPushButton::clicked, this, &CConfirmDlg::OnCancelConfirm);
}

void CConfirmDlg::SkinControls()
{
    // The dialog is skinned before its children, and each label and box is skinned by its field
    // number.
    dsSkinWindow(this, SkinKind::kDialog, "confirm_dialog", 0);
    for (const int field : kSkinOrder)
        dsSkinWindow(m_labels[field], SkinKind::kStatic, "normal_static", 0);
    for (const int field : kSkinOrder)
        dsSkinWindow(m_edits[field], SkinKind::kEdit, "confrim_normal_edit", 0);
    dsSkinWindow(m_btnConfirm, SkinKind::kPushButton, "btn.confirm", 0);
    dsSkinWindow(m_btnCancel, SkinKind::kPushButton, "btn.cancel_", 0);
}

// Only the four order values are kept in members. The three names come from the argument and are
// only displayed, so UpdatePreview and OnConfirm use just the four.
void CConfirmDlg::SetOrder(const OrderCheck::ExerciseOrder& order)
{
    m_strAccount = order.order.account;
    m_strCode = order.order.code;
    m_strPrice = order.order.price;
    m_strQuantity = order.order.quantity;

    // The pointers are in field order, so texts[i] fills m_edits[i]. The three names point into
    // `order`, which lives for the whole loop.
    const std::string* const texts[kFieldCount] = {
        &m_strAccount,     &m_strCode,       &m_strPrice,   &order.soptName,
        &order.sourceCode, &order.stockName, &m_strQuantity};
    for (int i = 0; i < kFieldCount; ++i) {
        m_edits[i]->setText(FromGbk(*texts[i]));
        // Putting the cursor back at 0 makes a text wider than its box show its beginning.
        m_edits[i]->setCursorPosition(0);
    }
    UpdatePreview();
}

void CConfirmDlg::UpdatePreview()
{
    // The preview is rebuilt from the members, g_TradeData and the clock as they are now, so each
    // call gives a fresh result.
    const OrderCheck::Order order{m_strAccount, m_strCode, m_strPrice, m_strQuantity};
    OrderCheck::Context context =
        OrderCheck::ContextFor(g_TradeData, m_strAccount, m_strCode, Clock::Now());
    // The standing order found among today's orders is put into the context before CheckOrder, so
    // the check sees it.
    context.sameOrderToday = OrderCheck::FindStandingSameOrder(g_TradeData.m_curEntrusts, order);
    const OrderCheck::Preview preview = OrderCheck::CheckOrder(order, context);

    // An empty amount shows 无法估算 and empty funds show 未知, instead of a blank after the caption.
    m_lblEstimate->setText(QStringLiteral("预计行权金额：") + (preview.amount.empty()
                                                                   ? QStringLiteral("无法估算")
                                                                   : FromGbk(preview.amount)));
    m_lblFunds->setText(QStringLiteral("可用资金：") +
                        (context.funds.empty() ? QStringLiteral("未知") : FromGbk(context.funds)));

    QStringList lines;
    for (const OrderCheck::Finding& finding : preview.warnings)
        lines.push_back(FromGbk(finding.text));
    // No warnings means the order passed, and the label shows the passed text. Otherwise the label
    // shows one warning per line, and the style sheet colours the two cases differently.
    const bool passed = lines.isEmpty();
    m_lblWarning->setText(passed ? FromGbk(OrderCheck::PassedText())
                                 : lines.join(QLatin1Char('\n')));
    m_lblWarning->setProperty("passed", passed);
    // Unpolishing and then polishing makes the style sheet read the changed "passed" property
    // again.
    m_lblWarning->style()->unpolish(m_lblWarning);
    m_lblWarning->style()->polish(m_lblWarning);
    // The warnings may wrap onto more lines, so the window is laid out again after each update.
    LayoutPreview();
}

// Traced: the estimate is at y 278, the funds at 302 and the warning at 326, at least 22 high. The
// buttons go 18 pixels below the warning.
void CConfirmDlg::LayoutPreview()
{
    int y = kPreviewTop;
    m_lblEstimate->setGeometry(kLabelX, y, kPreviewWidth, kPreviewLineHeight);
    y += kPreviewStep;
    m_lblFunds->setGeometry(kLabelX, y, kPreviewWidth, kPreviewLineHeight);
    y += kPreviewStep;
    // heightForWidth gives the wrapped height at 282 pixels, and an empty text or a single line
    // keeps the minimum of 22.
    const int warningHeight =
        std::max(kPreviewLineHeight, m_lblWarning->heightForWidth(kPreviewWidth));
    m_lblWarning->setGeometry(kLabelX, y, kPreviewWidth, warningHeight);
    y += warningHeight + kButtonGap;

    const int gap = 24;
    // The two buttons are centred as a pair: (340 − 2·96 − 24) / 2 = 62, so 确认 is at x 62 and 取消
    // at x 182.
    const int left = (kWidth - 2 * kButtonWidth - gap) / 2;
    m_btnConfirm->move(left, y);
    m_btnCancel->move(left + kButtonWidth + gap, y);
    // The size is fixed again on each layout. With one warning line the height is 326 + 22 + 18 +
    // 32 + 20 = 418.
    setFixedSize(kWidth, y + kButtonHeight + kBottomMargin);
}

void CConfirmDlg::OnConfirm()
{
    // The window is hidden before the exchange and the result box. The request and reply are
    // cleared so that nothing from an earlier order stays in them.
    hide();
    m_entrustReq.Clear();
    m_entrustRes.Clear();

    // The request is built from the members SetOrder kept, so the order sent is the one the boxes
    // show, including the price taken from the option codes.
    Requests::FillEntrust(g_TradeData.m_login, {m_strAccount, m_strCode, m_strPrice, m_strQuantity},
                          m_entrustReq);

    // Today's orders as they were when the order went out: an order found later that is
    // not among them was placed since.
    const std::vector<std::string> knownBefore = OrderNumbers(g_TradeData.m_curEntrusts);
    const bool exchanged = m_session.ReqEntrust(m_entrustReq, m_entrustRes);
    // The request has served: the trading context keeps the one copy of the password.
    SecureErase(*m_entrustReq.mutable_password());
    // Success needs both a completed exchange and a server error code of 0. The reply's order
    // number is then shown.
    if (exchanged && m_session.GetErrorCode() == 0) {
        MessageBoxes::ShowApplication(QStringLiteral("委托成功，委托号是：") +
                                      FromGbk(m_entrustRes.entrust_no()));
        // Positions and today's orders are queried again so that the new order and its frozen
        // quantity appear.
        g_TradeData.QueryPosCode();
        g_TradeData.QueryEntrust();
        return;
    }
    // When the order did not succeed, the last report decides between an unknown outcome and a
    // known failure.
    const ExchangeReport report = m_session.GetLastReport();
    if (EndingOf(report) == RequestEnding::Unknown) {
        // Not a failure: the order may well have been placed, and a user who believed it
        // failed would exercise twice.
        MessageBoxes::ShowApplication(UnknownOutcome::AfterOrder(
            report, {m_strAccount, m_strCode, m_strPrice, m_strQuantity}, knownBefore));
        return;
    }
    // A known failure shows the server's message, converted from GBK, in a box owned by this
    // window.
    MessageBoxes::ShowOwned(this, QStringLiteral("委托失败,错误原因:") +
                                      FromGbk(m_session.GetErrorMsg()));
}

void CConfirmDlg::OnCancelConfirm()
{
    hide();
}

void CConfirmDlg::keyPressEvent(QKeyEvent* event)
{
    // Only Enter with no modifier, or keypad Enter, is taken here. Every other key, and Enter with
    // a modifier, goes to QDialog's handling, which also handles Escape.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            hide();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CConfirmDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is set after the base handler, so 取消 holds it once the window is visible.
    m_btnCancel->setFocus();
    // The keyboard goes with the confirmation: Tab, Space and Escape act on it at once,
    // whatever the desktop does with a newly shown window.
    activateWindow();
}

void CConfirmDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // And back to the page it came from, where the keyboard was before, unless another
    // window of the terminal has taken it meanwhile (hiding has let go of it already).
    const QWidget* const active = QApplication::activeWindow();
    // The page's top-level window is activated only when no window or this one is active, and only
    // if a parent exists.
    if ((!active || active == this) && parentWidget())
        parentWidget()->window()->activateWindow();
}
