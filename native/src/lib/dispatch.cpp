#include "app.h"

namespace ziz {

bool dispatch_command(shell::Request) {
    return false;
}

}  // namespace ziz
