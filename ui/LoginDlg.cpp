/*
 * Runs the login dialog. The constructor builds, skins, places and fills the controls, then shows
 * any configuration-loading problem in the reason line below the button. OnLogin checks the typed
 * account, password and check code and sends the request through m_session on the calling thread.
 * On success it posts the reply to the main window, hands the password to g_TradeData, updates the
 * remembered account in g_ClientConfig and hides. Texts are kept as GBK std::string and converted
 * with FromGbk/ToGbk only at the widgets, while the left panel is copied from a prebuilt image
 * when that fits exactly and is otherwise drawn live.
 */
#include "ui/LoginDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>

#include <cstdlib>
#include <string>
#include <utility>

#include "config/ClientConfig.h"
#include "trade/LoginRequest.h"
#include "trade/TradeData.h"
#include "trade/WindowMessages.h"
#include "ui/CheckCodeWidgets.h"
#include "ui/WindowEvents.h"
#include "ui/artwork/LoginArtwork.h"
#include "ui/common/ExchangeActivity.h"
#include "ui/common/GbkText.h"
#include "ui/common/MessageBoxes.h"
#include "ui/skin/SkinEngine.h"
#include "util/Clock.h"
#include "util/util.h"

namespace
{
// Form coordinates below are offsets from this corner: the first edit sits at (481, 79), which
// leaves the strip above it for the heading drawn in paintEvent at y 24 and 52.
constexpr int kBaseX = CLoginDlg::kControlsLeft;
constexpr int kBaseY = 79;
constexpr int kLoginButtonHeight = 40;
constexpr int kCheckCodeLabelWidth = 109;
constexpr int kCheckCodeLabelHeight = 22;
constexpr int kReasonHeight = 40;
constexpr int kPanelWidth = LoginArtwork::kSize.width();

/// What kept a file from being read, in plain words; empty when nothing did.
QString LoadProblemText(CClientConfig::LoadProblem problem)
{
    // None and any value not listed here reach the empty return, which ConfigProblem reads as "no
    // problem".
    switch (problem) {
    case CClientConfig::LoadProblem::None:
        break;
    case CClientConfig::LoadProblem::TooLarge:
        return QStringLiteral("文件过大");
    case CClientConfig::LoadProblem::NotRegularFile:
        return QStringLiteral("不是普通文件");
    case CClientConfig::LoadProblem::Unreadable:
        return QStringLiteral("没有读取权限");
    case CClientConfig::LoadProblem::Unparsable:
        return QStringLiteral("内容无法识别");
    }
    return {};
}

/// Why the configuration could not be used as found, with the file it is about; an empty
/// text when it could. The user's own file comes first: its settings are the ones lost.
std::pair<QString, std::string> ConfigProblem(const CClientConfig& config)
{
    // Only the first problem found is reported, so a broken user file hides any problem with the
    // system file.
    const QString own = LoadProblemText(config.GetLoadProblem());
    if (!own.isEmpty()) {
        return {QStringLiteral("配置文件无法读取（") + own +
                    QStringLiteral("），本次使用默认设置，设置不会保存到该文件"),
                config.FilePath()};
    }
    const QString system = LoadProblemText(config.GetSystemLoadProblem());
    if (!system.isEmpty()) {
        return {QStringLiteral("系统配置文件无法读取（") + system +
                    QStringLiteral("），本次不使用其中的服务器和锁定设置"),
                config.SystemFilePath()};
    }
    return {};
}

// Picks A to Z with rand() and swaps out two letters. For example, rand() giving 34 yields 34 % 26
// = 8 and 'A' + 8 = 'I', which becomes instead_of_i.
char CheckCodeLetter(char instead_of_i, char instead_of_o)
{
    char letter = static_cast<char>('A' + std::rand() % 26);
    if (letter == 'I')
        letter = instead_of_i;
    else if (letter == 'O')
        letter = instead_of_o;
    return letter;
}

char CheckCodeDigit()
{
    return static_cast<char>('0' + std::rand() % 10);
}
} // namespace

CLoginDlg::CLoginDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString());
    setObjectName(QStringLiteral("loginDialog"));
    // Its caption is empty; a screen reader still names the window.
    setAccessibleName(QStringLiteral("账户登录"));

    // Skinning needs the widgets to exist, so creation comes first; the fixed sizes are set after
    // both.
    CreateControls();
    SkinControls();

    setFixedSize(kWidth, kHeight);
    m_editUser->resize(kEditWidth, kEditHeight);
    m_editPassword->resize(kEditWidth, kEditHeight);
    m_editCheckCode->resize(kCheckCodeEditWidth, kEditHeight);

    // Restoring comes after LayoutControls because LayoutControls writes the still-empty m_strUser
    // into the user box, which would wipe a restored account.
    RefreshCheckCode();
    LayoutControls();
    RestoreRememberedAccount();

    // Said once, where the user looks first: the settings in use are not the file's.
    const auto [problem, file] = ConfigProblem(g_ClientConfig);
    if (!problem.isEmpty()) {
        // Passing false gives the red reason colour, so a later ShowWaiting with empty text leaves
        // this message in place.
        SetReason(problem, false);
        // The full path goes into the tooltip, converted from the local 8-bit encoding, since the
        // line itself shows only the reason.
        m_labelReason->setToolTip(QString::fromLocal8Bit(file.c_str()));
    }
}

CLoginDlg::~CLoginDlg() = default;

void CLoginDlg::CreateControls()
{
    // Created in tab order; the check-code label comes last so it lies on top of the
    // right end of the check-code box.
    m_editUser = new QLineEdit(this);
    m_editUser->setObjectName(QStringLiteral("userNameEdit"));
    m_editUser->setPlaceholderText(QStringLiteral("资金账号"));

    m_editPassword = new QLineEdit(this);
    m_editPassword->setObjectName(QStringLiteral("passwordEdit"));
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editPassword->setPlaceholderText(QStringLiteral("交易密码"));

    m_editCheckCode = new QLineEdit(this);
    m_editCheckCode->setObjectName(QStringLiteral("checkCodeEdit"));
    // The validator is parented to the edit, which owns and deletes it.
    m_editCheckCode->setValidator(new CUpperCaseValidator(m_editCheckCode));
    m_editCheckCode->setPlaceholderText(QStringLiteral("验证码"));

    m_chkRemember = new QCheckBox(QStringLiteral("记住账号"), this);
    m_chkRemember->setObjectName(QStringLiteral("rememberCheckBox"));
    m_chkRemember->adjustSize();

    m_btnLogin = new QPushButton(QStringLiteral("登 录"), this);
    m_btnLogin->setObjectName(QStringLiteral("loginButton"));
    // As the default button it is pressed by Enter, and the empty accept() keeps Enter from
    // closing the dialog any other way.
    m_btnLogin->setDefault(true);
    m_btnLogin->resize(kEditWidth, kLoginButtonHeight);

    m_labelReason = new QLabel(this);
    m_labelReason->setObjectName(QStringLiteral("loginReasonLabel"));
    m_labelReason->setAccessibleName(QStringLiteral("登录状态"));
    m_labelReason->setTextFormat(Qt::PlainText);
    m_labelReason->setWordWrap(true);
    m_labelReason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelReason->resize(kEditWidth, kReasonHeight);

    m_labelCheckCode = new CCheckCodeLabel(this);
    m_labelCheckCode->setObjectName(QStringLiteral("checkCodeLabel"));
    m_labelCheckCode->resize(kCheckCodeLabelWidth, kCheckCodeLabelHeight);

    connect(m_btnLogin, &QPushButton::clicked, this, &CLoginDlg::OnLogin);
    connect(m_labelCheckCode, &CCheckCodeLabel::clicked, this, &CLoginDlg::OnCheckCodeClick);
    connect(m_chkRemember, &QCheckBox::clicked, this, &CLoginDlg::OnRememberClick);
}

void CLoginDlg::SkinControls()
{
    dsSkinWindow(this, SkinKind::kDialog, "login_dialog", 1);
    dsSkinWindow(m_btnLogin, SkinKind::kPushButton, "btn.login", 0);
    dsSkinWindow(m_labelCheckCode, SkinKind::kStatic, "check_code_static", 0);
    dsSkinWindow(m_editCheckCode, SkinKind::kEdit, "check_code_edit", 0);
    dsSkinWindow(m_editPassword, SkinKind::kEdit, "password_edit", 0);
    dsSkinWindow(m_editUser, SkinKind::kEdit, "username_edit", 0);
}

void CLoginDlg::PlaceControl(QWidget* control, int x, int y)
{
    control->move(x, y);
    control->update();
}

void CLoginDlg::LayoutControls()
{
    // With kBaseY 79 the rows land at y 79, 122, 166, 211 and 237. The reason line goes at 79 +
    // 158 + 40 + 4 = 281 and, being 40 high, ends at 321, inside the 327-pixel dialog.
    PlaceControl(m_editUser, kBaseX, kBaseY);
    PlaceControl(m_editPassword, kBaseX, kBaseY + 43);
    PlaceControl(m_editCheckCode, kBaseX, kBaseY + 87);
    // The label starts at x 621, inside the check-code box that runs from 481 to 630, so the two
    // overlap; the raise() below keeps the label painted over the edit.
    PlaceControl(m_labelCheckCode, kBaseX + 140, kBaseY + 92);
    PlaceControl(m_chkRemember, kBaseX, kBaseY + 132);
    PlaceControl(m_btnLogin, kBaseX, kBaseY + 158);
    PlaceControl(m_labelReason, kBaseX, kBaseY + 158 + kLoginButtonHeight + 4);
    m_labelCheckCode->raise();

    // The bound texts go back into their boxes (both still empty here).
    m_editUser->setText(FromGbk(m_strUser));
    m_editPassword->setText(FromGbk(m_strPassword));
}

void CLoginDlg::RestoreRememberedAccount()
{
    // The checkbox mirrors the stored flag even when no account is stored. The account is filled
    // in only when both are present, and focus then skips straight to the password.
    const std::string account = g_ClientConfig.GetClientID();
    const bool record = g_ClientConfig.GetIsRecord();
    m_chkRemember->setChecked(record);
    if (record && !account.empty()) {
        m_editUser->setText(FromGbk(account));
        m_editPassword->setFocus();
    } else {
        m_editUser->setFocus();
    }
}

std::string CLoginDlg::GenerateCheckCode()
{
    // Reseeds on every call, so the code depends only on Clock::Now(), and a refresh within the
    // same second shows the same code again.
    std::srand(static_cast<unsigned>(Clock::Now()));
    std::string code;
    code += CheckCodeLetter('Q', 'S');
    code += CheckCodeDigit();
    code += CheckCodeLetter('M', 'X');
    code += CheckCodeDigit();
    code += CheckCodeDigit();
    return code;
}

void CLoginDlg::RefreshCheckCode()
{
    m_strCheckCode = GenerateCheckCode();
    m_labelCheckCode->setText(FromGbk(m_strCheckCode));
}

void CLoginDlg::OnCheckCodeClick()
{
    RefreshCheckCode();
}

void CLoginDlg::OnRememberClick()
{
    // The flag is saved as soon as the box is clicked; the account itself is written only after a
    // successful login.
    g_ClientConfig.SetIsRecord(m_chkRemember->isChecked());
}

void CLoginDlg::OnLogin()
{
    // Emitted before any check, so listeners hear it even for attempts rejected below.
    emit LoginStarting();
    m_strUser = ToGbk(m_editUser->text());
    m_strPassword = ToGbk(m_editPassword->text());
    // However the attempt ends, the box alone keeps what was typed (for another try) and,
    // after a login, the trading context the one copy it needs.
    const auto wipe = qScopeGuard([this] { SecureErase(m_strPassword); });
    if (m_strUser.empty()) {
        MessageBoxes::ShowApplication(QStringLiteral("用户名不能为空！"));
        m_editUser->setFocus();
        return;
    }
    if (m_strPassword.empty()) {
        MessageBoxes::ShowApplication(QStringLiteral("密码不能为空！"));
        m_editPassword->setFocus();
        return;
    }
    m_strInputCode = ToGbk(m_editCheckCode->text());
    if (m_strInputCode.empty()) {
        MessageBoxes::ShowApplication(QStringLiteral("验证码不能为空！"));
        m_editCheckCode->setFocus();
        return;
    }
    // This is an exact byte comparison. A wrong code is also replaced, so each shown code allows
    // one try.
    if (m_strInputCode != m_strCheckCode) {
        MessageBoxes::ShowApplication(QStringLiteral("验证码错误！"));
        m_editCheckCode->setFocus();
        RefreshCheckCode();
        return;
    }

    // Cleared so that fields left from an earlier reply cannot pass for this one's.
    m_loginRes.Clear();
    FillLoginRequest(m_strUser, m_strPassword, m_loginReq);

    // Clears any earlier reason before the blocking request.
    SetReason(QString(), false);
    const bool exchanged = m_session.ReqLogin(m_loginReq, m_loginRes);
    // After the login the trading context holds the one copy of the password it needs.
    SecureErase(*m_loginReq.mutable_password());
    // There is no return here, so a failed exchange also goes on to the message box below.
    if (!exchanged) {
        // The box keeps its described text; the reason is told here, in plain words.
        const ExchangeReport report = m_session.GetLastReport();
        SetReason(QStringLiteral("登录失败：") + CExchangeActivity::FailureReason(report), false);
    }
    // Success needs both a completed exchange and error code 0; an answer with any other code goes
    // to the message box.
    if (exchanged && m_session.GetErrorCode() == 0) {
        // The reply's address is posted. m_loginRes is a member and the dialog is only hidden, so
        // the address stays valid while the dialog object exists.
        PostWindowMessage(WM_LOGIN_SUCCESS, 0, &m_loginRes);
        g_TradeData.m_login.password = m_strPassword;
        // The typed password leaves the box only on success; after a failure it stays for another
        // try.
        EraseText(*m_editPassword);
        hide();
        // Unchecked clears the stored account, so the next start opens with an empty user box.
        if (m_chkRemember->isChecked()) {
            g_ClientConfig.SetClientID(m_strUser);
            g_ClientConfig.SetIsRecord(true);
        } else {
            g_ClientConfig.SetClientID(std::string());
            g_ClientConfig.SetIsRecord(false);
        }
        return;
    }

    // The server's reason stays GBK up to here and is converted once, for display.
    MessageBoxes::ShowOwned(this,
                            FromGbk(Utf8ToAnsi("登录失败,错误原因:") + m_session.GetErrorMsg()));
    // A fresh code after a failed login keeps the one just used from being submitted again.
    RefreshCheckCode();
}

void CLoginDlg::SetReason(const QString& text, bool waiting)
{
    m_labelReason->setText(text);
    m_labelReason->setStyleSheet(waiting ? QStringLiteral("color: #3d5166;")
                                         : QStringLiteral("color: #b3261e;"));
    // Remembered so that ShowWaiting can tell its own text from a failure reason.
    m_reasonIsWaiting = waiting;
}

void CLoginDlg::ShowWaiting(const QString& text)
{
    // An empty text clears only a waiting text; a failure reason stays.
    if (!text.isEmpty())
        SetReason(text, true);
    else if (m_reasonIsWaiting)
        SetReason(QString(), false);
}

QString CLoginDlg::ReasonText() const
{
    return m_labelReason->text();
}

// Both overrides are empty, so Escape and any accept or reject call leave the dialog open.
void CLoginDlg::accept() {}

void CLoginDlg::reject() {}

void CLoginDlg::closeEvent(QCloseEvent* event)
{
    // The main window ends the program; the dialog itself neither hides nor goes away.
    PostWindowMessage(WM_LOGIN_CANCEL);
    // Ignoring the event keeps the window shown; what follows is up to whoever handles the posted
    // message.
    event->ignore();
}

void CLoginDlg::paintEvent(QPaintEvent* event)
{
    // Base painting comes first, so the panel and heading are drawn over it.
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    PaintProductPanel(painter);

    // Heading of the form.
    QFont heading = font();
    heading.setPixelSize(20);
    heading.setBold(true);
    painter.setFont(heading);
    painter.setPen(QColor(0x12, 0x3a, 0x63));
    painter.drawText(QRect(kBaseX, 24, kEditWidth, 28), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("账户登录"));
    QFont hint = font();
    hint.setPixelSize(12);
    painter.setFont(hint);
    painter.setPen(QColor(0x5b, 0x6b, 0x7d));
    painter.drawText(QRect(kBaseX, 52, kEditWidth + 40, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("请输入资金账号、交易密码和验证码"));
}

void CLoginDlg::PaintProductPanel(QPainter& painter) const
{
    // The panel takes the artwork's width and the dialog's full height.
    const QRectF panel(0, 0, kPanelWidth, height());
    // The picture as painted at build time, where it fits pixel for pixel; painted here
    // on a high-density screen or at another height.
    static const QImage prebuilt = LoginArtwork::Prebuilt();
    // All four conditions must hold for the one-to-one copy. For example, a device pixel ratio of
    // 2 or a dialog height other than the image's falls back to live painting.
    if (!prebuilt.isNull() && prebuilt.size() == panel.size().toSize() &&
        painter.device()->devicePixelRatio() == 1 && painter.transform().isIdentity())
        painter.drawImage(QPointF(0, 0), prebuilt);
    else
        LoginArtwork::Paint(painter, panel.size().toSize());

    painter.save();
    // The clip keeps the panel texts from running into the form. save/restore undoes the clip and
    // the font and pen changes for later painting.
    painter.setClipRect(panel);

    // The product's name.
    QFont brand = font();
    brand.setPixelSize(15);
    brand.setBold(true);
    painter.setFont(brand);
    painter.setPen(QColor(255, 255, 255, 230));
    // The box is 300 wide from x 88, and anything past the panel edge is cut by the clip.
    painter.drawText(QRectF(88, 40, 300, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Halvorn"));

    QFont title = font();
    title.setPixelSize(24);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    // The title and subtitle boxes start at x 36 and end 24 pixels short of the panel's right
    // edge.
    painter.drawText(QRectF(36, 100, panel.width() - 60, 36), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Vellora股票期权自主行权终端"));

    QFont subtitle = font();
    subtitle.setPixelSize(13);
    painter.setFont(subtitle);
    painter.setPen(QColor(255, 255, 255, 170));
    painter.drawText(QRectF(36, 140, panel.width() - 60, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("股权激励 · 自主行权 · 委托查询"));

    painter.restore();
}
