#include "pulsa_app.h"

#include "central_pulsa_bloc.h"
#include "monitor_page.h"
#include "updater.h"

#include <QVBoxLayout>

namespace pulsa {

PulsaApp::PulsaApp(QWidget* home, QWidget* parent) : QWidget(parent), m_home(home)
{
    setObjectName(QStringLiteral("pulsaApp"));
    setWindowTitle(QStringLiteral("Central Pulsa"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(home);
    resize(1280, 800);
}

MyApp::MyApp() : m_bloc(std::make_unique<CentralPulsaBloc>())
{
    m_page = new MonitorPage(*m_bloc);
    m_updater = new Updater(m_page);
    m_window = std::make_unique<PulsaApp>(m_updater);
}

MyApp::~MyApp()
{
    // The views go first: they hold subscriptions to the holder's streams.
    m_window.reset();
    m_bloc->dispose();
}

}  // namespace pulsa
