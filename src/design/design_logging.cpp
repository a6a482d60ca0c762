/*
 * Holds the single definition behind the category the header declares.
 */
#include "design_logging.h"

Q_LOGGING_CATEGORY(lcDesign, "com.hallowby.plimsy.app")
