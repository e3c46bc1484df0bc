#pragma once

// Registers every record that travels in queued signals. Called once at start-up on the GUI
// thread (and by the test mains); calling it again is harmless.
void registerFoundationMetaTypes();
