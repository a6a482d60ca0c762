#pragma once

#include "script_value.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace quillet {

// Runs one player script and answers with its value. Fails (throws) when the
// script cannot be understood or the player cannot be asked.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    virtual QCoro::Task<ScriptValue> run(QString source) = 0;
};

} // namespace quillet
