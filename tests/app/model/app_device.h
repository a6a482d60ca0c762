#pragma once

#include "app/model/app_model.h"
#include "app/support/keychain_access.h"
#include "app/support/secret_service_keychain.h"
#include "core/support/manual_sleeper.h"
#include "core/sync/sync_client.h"

#include "support/event_loop.h"
#include "support/loopback_room.h"
#include "support/memory_keychain.h"
#include "support/task_runner.h"

#include <QDir>
#include <QHash>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillet::test {

// A keyring that will not open for the first `failures` reads of the token.
class ShutKeychain final : public KeychainAccess {
public:
    ShutKeychain(std::shared_ptr<KeychainAccess> inner, int failures)
        : m_inner(std::move(inner)), m_failures(failures)
    {
    }
    QCoro::Task<ItemRead> read(QString account) override
    {
        if (account != KeychainStore::tokenAccount)
            co_return co_await m_inner->read(account);
        ++reads;
        if (m_failures > 0) {
            --m_failures;
            co_return ItemRead{ItemRead::Failed{7}};
        }
        co_return co_await m_inner->read(account);
    }
    QCoro::Task<int> write(QString account, QByteArray data) override
    {
        return m_inner->write(std::move(account), std::move(data));
    }
    QCoro::Task<> remove(QString account) override { return m_inner->remove(std::move(account)); }

    int reads = 0;

private:
    std::shared_ptr<KeychainAccess> m_inner;
    int m_failures;
};

// Counts what the application model asks of its desktop windows.
class CountingDesktop final : public DesktopWindows {
public:
    explicit CountingDesktop(int *refreshes) : m_refreshes(refreshes) {}
    void setEnabled(bool on) override { enabled = on; }
    void refresh() override { ++*m_refreshes; }
    bool enabled = false;

private:
    int *m_refreshes;
};

// One computer of the couple: its own data folder, settings file and keyring
// service, kept across "restarts" (the model is destroyed and built again
// from what it left on disk and in the keyring).
struct AppDevice {
    AppDevice(LoopbackRoom &room, std::shared_ptr<ManualSleeper> sleeper, QNetworkAccessManager &network,
              QString name)
        : room(room), sleeper(std::move(sleeper)), network(network),
          service(QStringLiteral("com.hallowby.plimsy.test-%1-%2")
                      .arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces)))
    {
        secrets = std::make_shared<SecretServiceKeychain>(service);
        keychainAccess = secrets;
    }
    ~AppDevice()
    {
        model.reset();
        runTask([secrets = secrets](CancellationToken) -> QCoro::Task<> {
            co_await secrets->remove(KeychainStore::tokenAccount);
            co_await secrets->remove(KeychainStore::linkAccount);
        });
    }

    AppEnvironment environment()
    {
        AppEnvironment env;
        env.paths = AppPaths{dir.filePath(QStringLiteral("data"))};
        env.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("config/settings.json")));
        env.keychain = std::make_shared<KeychainStore>(keychainAccess);
        env.clock = sleeper;
        env.sleeper = sleeper;
        env.network = &network;
        env.defaultServerURL = room.serverUrl();
        env.makeDesktopWindows = [this] { return std::make_unique<CountingDesktop>(&desktopRefreshes); };
        if (clientFactory)
            env.makeSyncClient = clientFactory;
        if (adjust)
            adjust(env);
        return env;
    }

    // Puts the token into this computer's keyring, as pairing leaves it.
    void storeToken(const QString &token)
    {
        auto keychain = std::make_shared<KeychainStore>(secrets);
        runTask([keychain, token](CancellationToken) { return keychain->saveToken(token); }).resultNow();
    }

    // Builds the model and runs its launch sequence.
    AppModel &launch()
    {
        model = std::make_unique<AppModel>(environment());
        model->start();
        return *model;
    }
    // Quits (shutdown) and drops the model, as the process ending does.
    void quit()
    {
        if (model)
            model->shutdown();
        model.reset();
        runPostedWork(); // what the shutdown left on the loop runs, as before the process ends
    }

    // The bound only fails a test that never connects: a loaded machine may
    // take seconds to start the model (its keyring first).
    bool connected(int ms = 30000)
    {
        return runUntil([&] { return model && model->connection() == ConnectionState::connected(); }, ms);
    }

    // Stages an item in the editor and sends the draft.
    void sendDraft()
    {
        runTask([m = model.get()](CancellationToken) { return m->sendDraft(); }).resultNow();
    }

    LoopbackRoom &room;
    std::shared_ptr<ManualSleeper> sleeper;
    QNetworkAccessManager &network;
    QString service;
    QTemporaryDir dir;
    std::shared_ptr<SecretServiceKeychain> secrets;
    std::shared_ptr<KeychainAccess> keychainAccess;
    AppEnvironment::SyncClientFactory clientFactory;
    std::function<void(AppEnvironment &)> adjust;
    int desktopRefreshes = 0;
    std::unique_ptr<AppModel> model;
};

// A loopback room that knows both partners of "couple-1", a clock that moves
// only when a test moves it, and this computer (`a`), not yet launched.
class OneRoomTest : public ::testing::Test {
protected:
    static inline const QString tokenA = QStringLiteral("pl1.couple-1.a.s3cretalpha");
    static inline const QString tokenB = QStringLiteral("pl1.couple-1.b.s3cretbravo");
    static constexpr double start = 1800000000;

    void SetUp() override
    {
        room.addDevice(tokenA);
        room.addDevice(tokenB);
        ASSERT_TRUE(room.start());
    }

    // This computer's model, paired as partner A and connected.
    AppModel &connectedA()
    {
        a.storeToken(tokenA);
        AppModel &model = a.launch();
        EXPECT_TRUE(a.connected());
        return model;
    }

    LoopbackRoom room;
    QNetworkAccessManager network;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{start});
    AppDevice a{room, sleeper, network, QStringLiteral("a")};
};

} // namespace quillet::test
