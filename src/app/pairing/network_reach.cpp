#include "network_reach.h"

#include <QNetworkInformation>

namespace quillet {

NetworkReach NetworkReaches::current()
{
    // Loaded only when a request has failed: the running app never pays for
    // it otherwise. A system without a backend answers unknown.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    const QNetworkInformation *information = loaded ? QNetworkInformation::instance() : nullptr;
    if (!information)
        return NetworkReach::unknown;
    switch (information->reachability()) {
    case QNetworkInformation::Reachability::Online:
        return NetworkReach::online;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return NetworkReach::offline;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return NetworkReach::unknown;
}

} // namespace quillet
