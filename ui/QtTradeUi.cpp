/*
 * Forwards trade-layer output to Qt: GBK text goes to an application message box, messages to the
 * main window.
 */
#include "ui/QtTradeUi.h"

#include <QString>

#include "ui/WindowEvents.h"
#include "ui/common/GbkText.h"
#include "ui/common/MessageBoxes.h"

void CQtTradeUi::ShowMessage(const std::string& gbkText)
{
    MessageBoxes::ShowApplication(FromGbk(gbkText));
}

void CQtTradeUi::PostToMainWindow(int message)
{
    PostWindowMessage(message);
}
