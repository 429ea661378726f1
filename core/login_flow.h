#pragma once
// The end of start-up: the login with the saved key, then the front end that the mode chooses:
// the web console whenever ui is not "cmd", in console mode without a valid key the console
// login menu.

namespace ltu {

int login_flow();

}  // namespace ltu
