/*
 * Defines the log categories; the strings are the names that logging rules match, the identifiers
 * what code logs to.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcApp, "com.hallowby.plimsy.app")
Q_LOGGING_CATEGORY(lcPairing, "com.hallowby.plimsy.pairing")
Q_LOGGING_CATEGORY(lcSync, "com.hallowby.plimsy.sync")
Q_LOGGING_CATEGORY(lcUpdate, "com.hallowby.plimsy.update")
Q_LOGGING_CATEGORY(lcLocation, "com.hallowby.plimsy.location")
Q_LOGGING_CATEGORY(lcWindow, "com.hallowby.plimsy.window")
