// A folder the walk found, on Windows: a file in it is opened again by its whole path.
#pragma once

class FoundFolder {};
