#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace ondrel {

class Integrations;

// The Connections tab: a thin view over the connections hub. Each area shows its hub line word
// for word and calls the hub's operations (started, never awaited); what the hub holds decides
// what shows. In a build without cloud sync its switch is off and disabled; without a
// usable Dropbox key (or with one other than the key in use) the Dropbox area shows only why.
// While the hub waits for the user to confirm a sync account, an alert asks.
class ConnectionsView : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionsView(Integrations &hub, QWidget *parent = nullptr);

    // The build's key is 5 to 100 ASCII letters and digits and is the key the hub uses.
    static bool dropboxConfigured(const Integrations &hub);
    static inline const QString kCloudUnavailable = QStringLiteral("Cloud sync isn’t available in this build.");
    static inline const QString kDropboxUnavailable = QStringLiteral("Dropbox sharing isn’t available in this build.");

private:
    void refresh();
    void openSyncAccount();
    void askForConfirmation();

    Integrations &m_hub;
    QCheckBox *m_sync = nullptr;
    QLabel *m_cloudLine = nullptr;
    QWidget *m_cloudButtons = nullptr;
    QPushButton *m_syncNow = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QLabel *m_dropboxLine = nullptr;
    QWidget *m_dropboxButtons = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_disconnect = nullptr;
    QWidget *m_codeEntry = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_complete = nullptr;
    QLabel *m_modelLine = nullptr;
    QLabel *m_updateLine = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_download = nullptr;
};

} // namespace ondrel
