/*
 * Builds the exercise page: a four-field form on the left, the exercisable positions in a skinned
 * list on the right, and a scrollable panel of exercise terms below the form. Clicking a position
 * fills account, code and price. Any change to account or code runs UpdateTermsPanel again against
 * g_TradeData and the clock. 委托行权, or OnOK, reads the form, requires account, code and quantity,
 * and hands the order to this page's own CConfirmDlg, which is shown centred on the screen and
 * does the sending. LayoutPage keeps the form where it is and stretches the list and the panel
 * with the page.
 */
#include "ui/pages/EntrustDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>
#include <ctime>

#include "trade/OrderCheck.h"
#include "trade/TradeData.h"
#include "ui/common/GbkText.h"
#include "ui/common/MessageBoxes.h"
#include "ui/common/WindowPos.h"
#include "ui/pages/ConfirmDlg.h"
#include "ui/pages/PageLayout.h"
#include "ui/skin/SkinEngine.h"
#include "ui/skin/SkinList.h"
#include "util/Clock.h"

namespace
{
// The form keeps these places whatever the page's size; the list fills the rest.
constexpr int kLabelX = 14;
// Form row i is at y = 43 + 42·i, with its field starting at x 80 and 132 wide.
constexpr int kFieldX = 80;
constexpr int kFieldWidth = 132;
constexpr int kFieldHeight = 26;
constexpr int kFirstFieldY = 43;
constexpr int kFieldStep = 42;
constexpr int kEntrustButtonWidth = 132;
constexpr int kEntrustButtonHeight = 34;

// The list starts right of the form column, at x 220, and its titles at x 266.
constexpr int kListLeft = 220;
constexpr int kListTop = 43;
constexpr int kTitleLeft = 266;
constexpr int kTitleTop = 15;

// The list has five column headings, while the form has four captions.
const char* const kColumnHeadings[CEntrustDlg::kColumnCount] = {"股东帐号", "权证代码", "权证名称",
                                                                "行权价格", "可用数量"};
const char* const kFormCaptions[4] = {"股东帐号", "权证代码", "行权价格", "行权数量"};

// The terms panel sits in the left column below 委托行权, clear of the form and the list.
constexpr int kTermsTop = kFirstFieldY + 4 * kFieldStep + 8 + kEntrustButtonHeight + 16;
// The panel spans the form's width: 80 + 132 − 14 = 198. Its top is 43 + 4·42 + 8 + 34 + 16 = 269,
// just below 委托行权.
constexpr int kTermsWidth = kFieldX + kFieldWidth - kLabelX;
// The terms panel never ends closer than this to the page's foot.
constexpr int kTermsFootMargin = 8;
// The page is never shorter than the terms panel's first lines need.
constexpr int kTermsMinimumVisible = 72;
// The page's minimum height must equal 269 + 72 + 8 = 349. Changing any of these constants without
// changing kMinimumHeight stops the build.
static_assert(CEntrustDlg::kMinimumHeight == kTermsTop + kTermsMinimumVisible + kTermsFootMargin);

// The caption of a terms row and the objectName of its value label. The caption label's name is
// derived from that objectName.
struct TermsSpec
{
    const char* caption;
    const char* objectName;
};

// Row i of the panel pairs kTermsFields[i]'s caption with values[i] in UpdateTermsPanel, so this
// order must match the kTerms indexes.
constexpr TermsSpec kTermsFields[CEntrustDlg::kTermsFieldCount] = {
    {"行权价格", "termsPriceLabel"},    {"授予价格", "termsGrantPriceLabel"},
    {"行权开始", "termsBeginLabel"},    {"行权截止", "termsEndLabel"},
    {"剩余期限", "termsDaysLeftLabel"}, {"行权单位", "termsUnitLabel"},
    {"行权下限", "termsLowLabel"},      {"行权上限", "termsHighLabel"},
    {"纳税方式", "termsTaxKindLabel"},  {"可用数量", "termsAvailableLabel"},
};

} // namespace

// The controls, the confirmation and the list columns must all exist before UpdateTermsPanel and
// LayoutPage read them.
CEntrustDlg::CEntrustDlg(QWidget* parent) : CPage(parent)
{
    setObjectName(QStringLiteral("entrustPage"));
    setAccessibleName(QStringLiteral("委托行权"));
    CreateControls();
    SkinControls();

    // The confirmation belongs to this page and waits hidden until an order is ready.
    m_confirmDlg = new CConfirmDlg(this);
    m_confirmDlg->hide();

    // The form starts empty.
    m_comboAccount->setEditText(FromGbk(m_strAccount));
    m_editCode->setText(FromGbk(m_strCode));
    m_editPrice->setText(FromGbk(m_strPrice));
    m_editQuantity->setText(FromGbk(m_strQuantity));

    InitPositionColumns();
    UpdateTermsPanel();
    LayoutPage();
}

CEntrustDlg::~CEntrustDlg() = default;

void CEntrustDlg::CreateControls()
{
    // Created in tab order: the form from top to bottom, then the list and its buttons.
    for (int i = 0; i < 4; ++i) {
        m_formLabels[i] = new QLabel(QString::fromUtf8(kFormCaptions[i]), this);
        m_formLabels[i]->setGeometry(kLabelX, kFirstFieldY + i * kFieldStep, kFieldX - kLabelX,
                                     kFieldHeight);
    }

    m_comboAccount = new QComboBox(this);
    m_comboAccount->setObjectName(QStringLiteral("accountComboBox"));
    m_comboAccount->setEditable(true);
    // Typed accounts are used as they are, never added to the list.
    m_comboAccount->setInsertPolicy(QComboBox::NoInsert);
    m_comboAccount->setGeometry(kFieldX, kFirstFieldY, kFieldWidth, kFieldHeight);

    m_editCode = new QLineEdit(this);
    m_editCode->setObjectName(QStringLiteral("codeEdit"));
    m_editCode->setGeometry(kFieldX, kFirstFieldY + kFieldStep, kFieldWidth, kFieldHeight);

    m_editPrice = new QLineEdit(this);
    m_editPrice->setObjectName(QStringLiteral("priceEdit"));
    // The price is read-only and skipped by the keyboard. It is filled from a clicked position,
    // and OnEntrust sends the option-code price rather than this text.
    m_editPrice->setReadOnly(true);
    m_editPrice->setFocusPolicy(Qt::NoFocus);
    m_editPrice->setGeometry(kFieldX, kFirstFieldY + 2 * kFieldStep, kFieldWidth, kFieldHeight);

    m_editQuantity = new QLineEdit(this);
    m_editQuantity->setObjectName(QStringLiteral("quantityEdit"));
    m_editQuantity->setGeometry(kFieldX, kFirstFieldY + 3 * kFieldStep, kFieldWidth, kFieldHeight);

    // Labels and fields pair by index: each label is the buddy of its field, and each field takes
    // its label's caption as its accessible name.
    QWidget* const fields[4] = {m_comboAccount, m_editCode, m_editPrice, m_editQuantity};
    for (int i = 0; i < 4; ++i) {
        m_formLabels[i]->setBuddy(fields[i]);
        fields[i]->setAccessibleName(m_formLabels[i]->text());
    }

    m_btnEntrust = new QPushButton(QStringLiteral("委托行权"), this);
    m_btnEntrust->setObjectName(QStringLiteral("entrustButton"));
    m_btnEntrust->setGeometry(kFieldX, kFirstFieldY + 4 * kFieldStep + 8, kEntrustButtonWidth,
                              kEntrustButtonHeight);

    for (int i = 0; i < kColumnCount; ++i)
        m_titleLabels[i] = new QLabel(QString::fromUtf8(kColumnHeadings[i]), this);

    m_listPosition = new CSkinListCtrl(this);
    m_listPosition->setObjectName(QStringLiteral("positionList"));
    m_listPosition->setAccessibleName(QStringLiteral("可行权持仓"));

    m_btnRefresh = new QPushButton(QStringLiteral("刷 新"), this);
    m_btnRefresh->setObjectName(QStringLiteral("refreshPositionButton"));
    m_btnPrevPage = new QPushButton(QStringLiteral("上一页"), this);
    m_btnPrevPage->setObjectName(QStringLiteral("previousPageButton"));
    m_btnNextPage = new QPushButton(QStringLiteral("下一页"), this);
    m_btnNextPage->setObjectName(QStringLiteral("nextPageButton"));
    for (QPushButton* const button : {m_btnRefresh, m_btnPrevPage, m_btnNextPage})
        button->resize(PageLayout::kButtonWidth, PageLayout::kButtonHeight);

    CreateTermsPanel();

    connect(m_listPosition, &CSkinListCtrl::RowClicked, this, &CEntrustDlg::OnPositionListClick);
    connect(m_btnEntrust, &QPushButton::clicked, this, &CEntrustDlg::OnEntrust);
    connect(m_btnRefresh, &QPushButton::clicked, this, &CEntrustDlg::OnRefreshPosition);
    // 上一页 and 下一页 have no action: the list always shows every position.
    connect(m_comboAccount, &QComboBox::editTextChanged, this, &CEntrustDlg::UpdateTermsPanel);
    connect(m_editCode, &QLineEdit::textChanged, this, &CEntrustDlg::UpdateTermsPanel);
}

// Grid layout: the title spans both columns in row 0, term i is in row i + 1 as caption and value,
// the note is in row 11, and an empty stretching row 12 pushes the content to the top.
void CEntrustDlg::CreateTermsPanel()
{
    // A short page scrolls the panel instead of cutting it off at the page's foot. The
    // panel is read through its labels, so the scroll area takes no keyboard stop.
    m_termsScroll = new QScrollArea(this);
    m_termsScroll->setObjectName(QStringLiteral("termsScrollArea"));
    m_termsScroll->setFrameShape(QFrame::NoFrame);
    m_termsScroll->setFocusPolicy(Qt::NoFocus);
    m_termsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable widget lets the panel follow the area's width, and the panel scrolls vertically
    // once the area is shorter than it.
    m_termsScroll->setWidgetResizable(true);
    m_termsPanel = new QFrame(m_termsScroll);
    m_termsPanel->setObjectName(QStringLiteral("termsPanel"));
    m_termsPanel->setAccessibleName(QStringLiteral("行权条款"));
    m_termsPanel->setFrameShape(QFrame::StyledPanel);
    // The style rules key on the dynamic properties termsValue and endsSoon. endsSoon only affects
    // termsDaysLeftLabel.
    m_termsPanel->setStyleSheet(QStringLiteral(
        "QFrame#termsPanel { background-color: #ffffff; border: 1px solid #c7d3e0; }"
        "QLabel[termsValue=\"true\"] { color: #1c2b3a; }"
        "QLabel#termsDaysLeftLabel[endsSoon=\"true\"] { color: #8a4b00; font-weight: 600; }"));

    QGridLayout* const grid = new QGridLayout(m_termsPanel);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    QLabel* const title = new QLabel(QStringLiteral("行权条款"), m_termsPanel);
    title->setObjectName(QStringLiteral("termsTitleLabel"));
    title->setAccessibleName(title->text());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    grid->addWidget(title, 0, 0, 1, 2);

    for (int i = 0; i < kTermsFieldCount; ++i) {
        QLabel* const caption =
            new QLabel(QString::fromUtf8(kTermsFields[i].caption), m_termsPanel);
        // The caption's objectName is the value's with "Label" replaced, for example
        // termsPriceLabel becomes termsPriceCaption.
        caption->setObjectName(QString::fromLatin1(kTermsFields[i].objectName)
                                   .replace(QStringLiteral("Label"), QStringLiteral("Caption")));
        caption->setAccessibleName(caption->text());
        dsSkinWindow(caption, SkinKind::kStatic, "normal_static", 0);
        QLabel* const value = new QLabel(m_termsPanel);
        value->setObjectName(QString::fromLatin1(kTermsFields[i].objectName));
        // The value starts with the caption alone as its accessible name; UpdateTermsPanel later
        // joins the caption and the value.
        value->setAccessibleName(caption->text());
        value->setProperty("termsValue", true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(caption, i + 1, 0);
        grid->addWidget(value, i + 1, 1);
        m_termsValues[static_cast<std::size_t>(i)] = value;
    }

    m_termsNote = new QLabel(m_termsPanel);
    m_termsNote->setObjectName(QStringLiteral("termsNoteLabel"));
    m_termsNote->setAccessibleName(QStringLiteral("行权条款说明"));
    m_termsNote->setWordWrap(true);
    grid->addWidget(m_termsNote, kTermsFieldCount + 1, 0, 1, 2);
    // Column 1 takes any extra width, so long values get the room.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(kTermsFieldCount + 2, 1);
    m_termsScroll->setWidget(m_termsPanel);
}

void CEntrustDlg::SkinControls()
{
    dsSkinWindow(this, SkinKind::kDialog, "entrust_dialog", 0);
    for (QLabel* const label : m_formLabels)
        dsSkinWindow(label, SkinKind::kStatic, "normal_static", 0);
    for (QLineEdit* const edit : {m_editCode, m_editQuantity, m_editPrice})
        dsSkinWindow(edit, SkinKind::kEdit, "entrust_edit_nor", 0);
    dsSkinWindow(m_comboAccount, SkinKind::kComboBox, "normal.combobox", 0);
    dsSkinWindow(m_btnRefresh, SkinKind::kPushButton, "btn.refresh", 0);
    dsSkinWindow(m_btnEntrust, SkinKind::kPushButton, "btn.entrust", 0);
    dsSkinWindow(m_btnPrevPage, SkinKind::kPushButton, "btn.prepage", 0);
    dsSkinWindow(m_btnNextPage, SkinKind::kPushButton, "btn.nextpage", 0);
    for (QLabel* const label : m_titleLabels)
        dsSkinWindow(label, SkinKind::kStatic, "title_static", 0);
}

void CEntrustDlg::InitPositionColumns()
{
    for (const char* const heading : kColumnHeadings)
        m_listPosition->InsertColumn(QString::fromUtf8(heading), PageLayout::kInitialColumnWidth);
    // The list is skinned after its columns are inserted, as on the orders page.
    dsSkinWindow(m_listPosition, SkinKind::kListView, "listctrl_positon", 0);
    m_listPosition->SetRowHeight(kRowHeight);
}

void CEntrustDlg::FillAccountCombo()
{
    // Accounts go into the list in sorted order. The edit text becomes any account whose main_flag
    // is "0", and a later match replaces an earlier one.
    for (const qry_stock_account_result& account : g_TradeData.m_stockAccounts) {
        const QString text = FromGbk(account.stock_account);
        AddAccountSorted(text);
        if (account.main_flag == "0")
            m_comboAccount->setEditText(text);
    }
}

void CEntrustDlg::AddAccountSorted(const QString& account)
{
    // Alphabetical, letters without regard to case; an equal one goes after its peers.
    int index = 0;
    // The loop walks past every item that compares ≤ the new account, ignoring case. With A1 and
    // b2 in the list, "a1" goes after A1, at index 1.
    while (index < m_comboAccount->count() &&
           QString::compare(m_comboAccount->itemText(index), account, Qt::CaseInsensitive) <= 0)
        ++index;
    // Inserting must not replace what the user sees in the box.
    const QString shown = m_comboAccount->currentText();
    m_comboAccount->insertItem(index, account);
    m_comboAccount->setEditText(shown);
}

void CEntrustDlg::FillPositionList()
{
    {
        // The inner block ends the Fill before UpdateTermsPanel runs.
        const CSkinListCtrl::Fill fill(*m_listPosition);
        m_listPosition->DeleteAllItems();
        for (const qry_pos_code_result& position : g_TradeData.m_positions) {
            AddPositionRow(position.stock_account, position.sopt_code, position.sopt_name,
                           g_TradeData.GetApplyPrice(position.sopt_code), position.enable_amount);
            // List row indexes match g_TradeData.m_positions indexes, and OnPositionListClick
            // relies on that.
            MarkEndingWindow(m_listPosition->GetItemCount() - 1, position.sopt_code);
        }
    }
    // The available quantity in the panel follows the new positions.
    UpdateTermsPanel();
}

void CEntrustDlg::MarkEndingWindow(int row, const std::string& code)
{
    // Only a row whose option is found and whose exercise window ends within kEndsSoonDays gets
    // colours and a tooltip; every other row keeps the defaults.
    const qry_opt_code_result* const option = g_TradeData.FindOption(code);
    if (!option)
        return;
    const OrderCheck::WindowStatus window =
        OrderCheck::ExerciseWindow(option->apply_begin_date, option->apply_end_date, Clock::Now());
    if (!OrderCheck::EndsWithin(window, kEndsSoonDays))
        return;
    CSkinListModel& model = m_listPosition->Model();
    model.SetRowColors(row, QColor(QRgb(kEndsSoonForeground)), QColor(QRgb(kEndsSoonBackground)));
    model.SetRowToolTip(row, QStringLiteral("行权期将于 ") +
                                 FromGbk(OrderCheck::FormatDate(option->apply_end_date)) +
                                 QStringLiteral(" 结束，") +
                                 FromGbk(OrderCheck::WindowText(window)));
}

void CEntrustDlg::UpdateTermsPanel()
{
    // The option and position are looked up for the account and code as typed, converted to GBK.
    const std::string account = ToGbk(m_comboAccount->currentText());
    const std::string code = ToGbk(m_editCode->text());
    const std::time_t now = Clock::Now();
    const OrderCheck::Context context = OrderCheck::ContextFor(g_TradeData, account, code, now);

    // Fields start as empty strings. Without an option, every option term is blank; without a
    // position, 可用数量 is blank.
    std::array<std::string, kTermsFieldCount> values{};
    bool endsSoon = false;
    if (const qry_opt_code_result* const option = context.option) {
        const OrderCheck::WindowStatus window =
            OrderCheck::ExerciseWindow(option->apply_begin_date, option->apply_end_date, now);
        endsSoon = OrderCheck::EndsWithin(window, kEndsSoonDays);
        values[kTermsPrice] = option->apply_price;
        values[kTermsGrantPrice] = option->grant_price;
        values[kTermsBegin] = OrderCheck::FormatDate(option->apply_begin_date);
        values[kTermsEnd] = OrderCheck::FormatDate(option->apply_end_date);
        values[kTermsDaysLeft] = OrderCheck::WindowText(window);
        values[kTermsUnit] = option->apply_unit;
        values[kTermsLow] = option->apply_low_amount;
        values[kTermsHigh] = option->apply_high_amount;
        values[kTermsTaxKind] = option->sopttax_kind_name;
    }
    if (context.position)
        values[kTermsAvailable] = context.position->enable_amount;
    for (int i = 0; i < kTermsFieldCount; ++i) {
        QLabel* const label = m_termsValues[static_cast<std::size_t>(i)];
        label->setText(FromGbk(values[static_cast<std::size_t>(i)]));
        // A screen reader says the term with its value ("行权价格：12.50").
        const QString caption = QString::fromUtf8(kTermsFields[i].caption);
        // An empty value leaves the caption alone as the accessible name, instead of a caption
        // followed by a bare "：".
        label->setAccessibleName(
            label->text().isEmpty() ? caption : caption + QStringLiteral("：") + label->text());
        label->setAccessibleDescription(label->text());
    }

    QLabel* const daysLeft = m_termsValues[kTermsDaysLeft];
    // The label is re-polished only when endsSoon actually changes, since this runs on every
    // keystroke.
    if (daysLeft->property("endsSoon").toBool() != endsSoon) {
        daysLeft->setProperty("endsSoon", endsSoon);
        daysLeft->style()->unpolish(daysLeft);
        daysLeft->style()->polish(daysLeft);
    }

    // The first missing item is named: no code, no option for that code, or no position for the
    // account. When both option and position are found the note is empty.
    QString note;
    if (code.empty())
        note = QStringLiteral("点选右侧的持仓或输入权证代码，这里显示它的行权条款");
    else if (!context.option)
        note = QStringLiteral("没有权证代码 ") + FromGbk(code) + QStringLiteral(" 的行权条款");
    else if (!context.position)
        note = QStringLiteral("该股东帐号没有此权证的持仓");
    m_termsNote->setText(note);
}

void CEntrustDlg::AddPositionRow(const std::string& account, const std::string& code,
                                 const std::string& name, const std::string& price,
                                 const std::string& available)
{
    const int row = m_listPosition->InsertItem();
    // Five columns, each styled and then given its text from texts[column].
    for (int column = 0; column < kColumnCount; ++column)
        dsSetItemStyle(m_listPosition, row, column, PageLayout::ColumnStyle(column), 0);
    const std::string* const texts[kColumnCount] = {&account, &code, &name, &price, &available};
    for (int column = 0; column < kColumnCount; ++column)
        dsSetDrawItemValueEx(m_listPosition, row, column, "textdefault", *texts[column], 0);
}

void CEntrustDlg::OnPositionListClick(int row)
{
    // The row is used as an index into m_positions, which holds only while the list was filled
    // from that vector. A row out of range does nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= g_TradeData.m_positions.size())
        return;
    const qry_pos_code_result& position = g_TradeData.m_positions[static_cast<std::size_t>(row)];
    m_comboAccount->setEditText(FromGbk(position.stock_account));
    m_editCode->setText(FromGbk(position.sopt_code));
    // The price comes from the option codes. Focus moves to quantity, the one field left to fill.
    m_editPrice->setText(FromGbk(g_TradeData.GetApplyPrice(position.sopt_code)));
    m_editQuantity->setFocus();
}

void CEntrustDlg::ReadControls()
{
    // All four fields are converted to GBK, the form the order and the lookups use.
    m_strAccount = ToGbk(m_comboAccount->currentText());
    m_strCode = ToGbk(m_editCode->text());
    m_strPrice = ToGbk(m_editPrice->text());
    m_strQuantity = ToGbk(m_editQuantity->text());
}

void CEntrustDlg::OnEntrust()
{
    // Account, code and quantity are checked for emptiness in that order, and the first empty one
    // gets focus. The price is not checked.
    ReadControls();
    if (m_strAccount.empty()) {
        MessageBoxes::ShowApplication(QStringLiteral("股东帐号不能为空！"));
        m_comboAccount->setFocus();
        return;
    }
    if (m_strCode.empty()) {
        MessageBoxes::ShowApplication(QStringLiteral("权证代码不能为空！"));
        m_editCode->setFocus();
        return;
    }
    if (m_strQuantity.empty()) {
        MessageBoxes::ShowApplication(QStringLiteral("行权数量不能为空！"));
        m_editQuantity->setFocus();
        return;
    }

    // The confirmation takes the price from the option codes, not from the form.
    OrderCheck::ExerciseOrder order;
    order.order = {m_strAccount, m_strCode, g_TradeData.GetApplyPrice(m_strCode), m_strQuantity};
    order.soptName = g_TradeData.GetSoptName(m_strCode);
    order.sourceCode = g_TradeData.GetSourceCode(m_strCode);
    order.stockName = g_TradeData.GetStockName(m_strCode);
    m_confirmDlg->SetOrder(order);
    // The window is shown first and then centred by its frame size on the primary screen's full
    // area.
    m_confirmDlg->show();
    CenterWindowPos(m_confirmDlg, CenterMode::kScreen);
}

void CEntrustDlg::OnRefreshPosition()
{
    g_TradeData.QueryPosCode();
}

void CEntrustDlg::OnOK()
{
    // The dialog's OK path works the same as 委托行权.
    OnEntrust();
}

void CEntrustDlg::resizeEvent(QResizeEvent* event)
{
    CPage::resizeEvent(event);
    LayoutPage();
}

void CEntrustDlg::LayoutPage()
{
    if (!m_btnPrevPage)
        return;
    const int width = this->width();
    const int height = this->height();
    const int buttonY = height - 40;
    m_btnRefresh->move(225, buttonY);
    m_btnPrevPage->move(width / 2 + 10, buttonY);
    m_btnNextPage->move(width / 2 + 120, buttonY);
    // Down to the foot of the list; on a shorter page the panel takes what it needs down
    // to the page's foot and scrolls when even that is too little.
    const int available = std::max(kTermsMinimumVisible, height - kTermsFootMargin - kTermsTop);
    const int needed = std::min(m_termsPanel->minimumSizeHint().height(), available);
    m_termsScroll->setGeometry(kLabelX, kTermsTop, kTermsWidth,
                               std::max(needed, height - 55 - kTermsTop));

    const QRect list = PageLayout::FromEdges(kListLeft, kListTop, width - 1, height - 55);
    m_listPosition->setGeometry(list);

    // Column widths come from the page width: (width − 221) / 5. At width 800 each column is 115.
    const int listWidth = width - 221;
    const int columnWidth = listWidth / kColumnCount;
    for (int column = 0; column < kColumnCount; ++column)
        m_listPosition->setColumnWidth(column, columnWidth);
    m_listPosition->viewport()->update();

    // Each title starts one column further right; the first is 10 pixels narrower.
    for (int i = 0; i < kColumnCount; ++i) {
        // At width 800 the titles start at x 266, 381, 496 and so on, and the first title is 105
        // wide.
        const int titleWidth = i == 0 ? columnWidth - 10 : columnWidth;
        m_titleLabels[i]->setGeometry(kTitleLeft + i * columnWidth, kTitleTop, titleWidth,
                                      PageLayout::kTitleHeight);
    }
}
