/*
 * Shows the account's devices as a list page and lets the user remove one. refresh() asks the
 * AccountClient for devices, and showDevices() builds a new body that PageKit::replaceBody swaps
 * in for the current one. Removing a device asks for confirmation, sends the removal, reports
 * success at once and reloads the list after a short delay.
 */
#include "DevicesPage.h"

#include <ZorvAccount/AccountClient.h>
#include <ZorvAccount/Client.h>

#include "PageKit.h"
#include "Prompts.h"
#include "RelativeAge.h"
#include "StatusLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace ZorvAccount {

namespace {

// The server needs a moment before a removal shows in the list.
constexpr int DevicesReloadDelayMs = 500;

} // namespace

DevicesPage::DevicesPage(Client* client, StatusLabel* status, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_status(status)
{
    m_layout = PageKit::pageLayout(this, QStringLiteral("Devices"));
    m_content = PageKit::addBodyPlaceholder(m_layout);
}

void DevicesPage::refresh()
{
    // The page may be gone before the reply arrives; the QPointer check drops the result then.
    const QPointer<DevicesPage> self(this);
    m_client->account()->getDevices([self](const QList<Device>& devices) {
        if (self)
            self->showDevices(devices);
    });
}

void DevicesPage::showDevices(const QList<Device>& devices)
{
    QVBoxLayout* body = nullptr;
    QWidget* content = PageKit::newBody(4, body);
    body->addWidget(PageKit::sectionHeader(
        QStringLiteral("Registered Devices"), QStringLiteral("Devices that have synced with your account.")));
    // An empty list still gets the section header, with a dimmed placeholder line in place of
    // rows.
    if (devices.isEmpty()) {
        QLabel* none = PageKit::plainLabel(QStringLiteral("No devices registered."));
        PageKit::setPlaceholderColour(none);
        none->setContentsMargins(12, 0, 0, 0);
        body->addWidget(none);
    }
    for (const Device& device : devices) {
        addDeviceRow(body, device);
        body->addWidget(PageKit::separator());
    }
    PageKit::replaceBody(m_layout, m_content, content);
}

void DevicesPage::addDeviceRow(QVBoxLayout* body, const Device& device)
{
    QVBoxLayout* text = nullptr;
    QHBoxLayout* row = PageKit::listRow(text);

    const QString name = device.deviceName.isEmpty() ? QStringLiteral("Unknown Device") : device.deviceName;
    QLabel* title = PageKit::lineLabel(name);
    PageKit::setWeight(title, QFont::Bold);
    text->addWidget(title);
    // For example, platform Linux with version 2.3 reads "Linux  ·  v2.3"; with no version it
    // reads just "Linux".
    QString platform = device.platform;
    if (!device.appVersion.isEmpty())
        platform += QStringLiteral("  \u00B7  v") + device.appVersion;
    text->addWidget(PageKit::secondaryLabel(platform));
    text->addWidget(PageKit::secondaryLabel(RelativeAge::describe(device.lastSyncAt)));

    auto* removeButton = new QPushButton(QStringLiteral("Remove"));
    // Id and name are copied into the lambda because device refers into the list that showDevices
    // was given.
    connect(removeButton, &QPushButton::clicked, this, [this, id = device.id, name] { removeDevice(id, name); });
    row->addWidget(removeButton);
    body->addLayout(row);
}

void DevicesPage::removeDevice(const QString& deviceId, const QString& name)
{
    // The page may be destroyed while the prompt is open, so self is checked before any member is
    // used.
    const QPointer<DevicesPage> self(this);
    const bool confirmed
        = Prompts::confirm(window(), QStringLiteral("Remove Device"), QStringLiteral("Remove %1?").arg(name));
    if (!self || !confirmed)
        return;
    m_client->account()->removeDevice(deviceId);
    // Success is shown without waiting for the server. The list reloads after DevicesReloadDelayMs
    // (500 ms).
    m_status->showSuccess(QStringLiteral("Device removed."));
    QTimer::singleShot(DevicesReloadDelayMs, this, &DevicesPage::refresh);
}

} // namespace ZorvAccount
