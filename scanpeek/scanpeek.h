#pragma once

// The whole program: the prompt line, then a report per extended key.
int scanpeekmain();
