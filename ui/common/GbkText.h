#pragma once

#include <QString>

class QLineEdit;

#include <string>
#include <string_view>

/// Where GBK text of the system meets widget text: the one conversion each way.

/// GBK bytes for display; invalid bytes show as U+FFFD.
QString FromGbk(std::string_view gbk);
/// A widget's text as GBK bytes; characters GBK lacks become '?'. The text may be a
/// password: nothing of it stays behind in memory but the result.
std::string ToGbk(const QString& text);

/// Empties a box that held a password, overwriting its characters where the box keeps
/// them first, so that the freed text holds nothing.
void EraseText(QLineEdit& box);
