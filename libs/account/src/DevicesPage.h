/*
 * Declares the Devices page widget, which stays a placeholder until refresh() is called. m_layout
 * holds the page layout and m_content the current body, which each reload replaces.
 */
#pragma once

#include <ZorvAccount/Device.h>

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace ZorvAccount {

class Client;
class StatusLabel;

// The account window's Devices page: the devices registered to the account.
class DevicesPage : public QWidget
{
    Q_OBJECT

public:
    DevicesPage(Client* client, StatusLabel* status, QWidget* parent = nullptr);

    void refresh();

private:
    void showDevices(const QList<Device>& devices);
    void addDeviceRow(QVBoxLayout* body, const Device& device);
    void removeDevice(const QString& deviceId, const QString& name);

    Client* m_client;
    StatusLabel* m_status;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace ZorvAccount
