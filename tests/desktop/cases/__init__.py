"""The desktop cases, a module for each part of the program."""
