#pragma once

// Prints every task of the data directory's three stores (sent, received,
// offers), one "task" line each: the stored record, its counters, its files
// with their statuses and places, and, for sent and received tasks, the row
// the task manager shows. Starts the engine to read the rows, and no server.
// The exit status: 0, or 1 when the engine did not load the stores.
int dumpTasks();
