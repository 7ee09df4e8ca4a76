#pragma once
// The dialog in which the user types a server's host and port.

#include "client/service_info.h"
#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind future.h
#include "core/future.h"
#endif

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace pulsa {

// A port as typed: optional sign, then decimal digits or "0x" and hexadecimal digits, surrounding
// blanks ignored. No range check beyond what an int holds.
std::optional<int> parsePort(const QString& text);

// What is wrong with one field of a typed server address.
enum class AddressProblem { none, hostEmpty, portEmpty, portNotANumber, portOutOfRange };

// The outcome of checking the typed host and port: the server when both are right, otherwise what
// is wrong with each field.
struct TypedServer {
    std::optional<PulsaServiceInfo> info;
    AddressProblem host = AddressProblem::none;
    AddressProblem port = AddressProblem::none;
};

// The server typed into the dialog: the host without surrounding blanks, a port of 1 to 65535, and
// the server's key as its name.
TypedServer tryConnect(const QString& host, const QString& port);

// A remembered server as the connect dialog lists it.
struct RememberedServerEntry {
    std::string key;
    bool connected = false;
    // Its patients on screen.
    std::vector<std::string> patientNames;
};

// The remembered servers the connect dialog lists, and forgetting one once the user confirmed.
struct RememberedServers {
    std::function<std::vector<RememberedServerEntry>()> list;
    std::function<void(const std::string& key)> forget;
};

// An alert dialog laid over its parent's window: a dimming barrier with a white card holding the
// host field (focused when it opens), the port field, and the cancel and OK buttons, in the texts
// of the station's string table. OK, or Enter in either field, connects when both fields are right;
// otherwise the dialog stays open with the input as typed and says under each wrong field what is
// wrong. Cancel, pressing outside the card, or Escape dismisses it without a result.
//
// Between the fields and the buttons it lists the remembered servers, each with its state, its
// number of patients and a "Forget" button. Forgetting asks first, naming the server and its
// patients (Cancel has the focus, Escape cancels); once confirmed the server is forgotten and the
// dialog stays open with the list as it is now.
class ServiceInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServiceInfoDialog(QWidget* parent = nullptr, RememberedServers remembered = {});

    // The outcome once the dialog has closed: the typed server, or none (dismissed).
    const std::optional<PulsaServiceInfo>& result() const { return m_result; }

    // Opens a dialog over parent without blocking and completes with its outcome when it closes.
    static Future<std::optional<PulsaServiceInfo>> ask(QWidget* parent, RememberedServers remembered = {});

    // The list of remembered servers (hidden when there are none) and its forget buttons, in list
    // order; each button's "server" property holds its server's key.
    QWidget* rememberedList() const { return m_rememberedBox; }
    const QList<QPushButton*>& forgetButtons() const { return m_forgetButtons; }

    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    // What the dialog says under each field; hidden while the field has nothing wrong.
    QLabel* hostMessage() const { return m_hostMessage; }
    QLabel* portMessage() const { return m_portMessage; }
    QWidget* card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void runTryConnect();
    // Fills the list from the remembered servers as they are now.
    void rebuildRemembered();
    void askForget(const std::string& key);
    void showProblem(QLabel* message, AddressProblem problem);
    void coverParent();

    QWidget* m_card;

    QLineEdit* m_host;
    QLabel* m_hostMessage;
    QLineEdit* m_port;
    QLabel* m_portMessage;
    QPushButton* m_cancel;
    QPushButton* m_ok;
    RememberedServers m_remembered;
    QWidget* m_rememberedBox;
    QScrollArea* m_rememberedScroll;
    QWidget* m_rememberedRows;
    QList<QPushButton*> m_forgetButtons;
    std::optional<PulsaServiceInfo> m_result;
};

}  // namespace pulsa
