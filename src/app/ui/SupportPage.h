#pragma once

#include <QString>
#include <QUrl>

namespace ondrel::SupportPage {

// The support page of a web site host: https://<host>/support; empty without a host.
QUrl url(const QString &host);
// Whether this build has a support page ("Ondrel Support" is disabled without one).
bool available();
// Opens the support page in the browser (nothing in builds without one).
void open();

} // namespace ondrel::SupportPage
