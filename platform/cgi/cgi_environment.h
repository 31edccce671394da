// How the CGI agent reads the request's environment: whether there is a
// form body to read, and how long it is.
#ifndef NAS_CGI_ENVIRONMENT_H
#define NAS_CGI_ENVIRONMENT_H

// CONTENT_LENGTH as a plain decimal number (digits only, at most 9 of
// them) of at most NAS_CGI_MAX_BODY, or -1 for anything else (a null text
// included).
long Cgi_Body_Length(const char* text);

// Whether method is "POST" and type is application/x-www-form-urlencoded
// (letter case ignored), alone or followed by ';' or a blank and
// parameters. Null texts give false.
bool Cgi_Is_Form_Post(const char* method, const char* type);

#endif
