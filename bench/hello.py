#!/usr/bin/python3
# The same reply line from a Python CGI program, for comparison.
import os
import sys

if "GATEWAY_INTERFACE" in os.environ:
    sys.stdout.write("Content-Type: application/json\r\n\r\n")
print('{ "success": true }')
