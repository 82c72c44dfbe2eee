package main

import (
	"bytes"
	"encoding/json"
	"errors"
	"io"
	"net/http"
	"net/url"
	"strconv"
	"strings"
)

// apiError is a refusal: the client shows Text as the error message.
type apiError struct {
	Status int
	Text   string
}

func (e *apiError) Error() string { return e.Text }

func refuse(status int, text string) error { return &apiError{Status: status, Text: text} }

func badRequest(text string) error { return refuse(http.StatusBadRequest, text) }

func forbidden(text string) error { return refuse(http.StatusForbidden, text) }

// textReply marks an answer that is sent as plain text, not JSON.
type textReply string

// call is one API request being served.
type call struct {
	r        *http.Request
	query    url.Values
	selfAddr string // the address this listener serves, for GetFS
	user     UserRecord
}

type operation struct {
	method   string
	signedIn bool
	serve    func(s *Server, c *call) (any, error)
}

func (s *Server) operations() map[string]operation {
	return map[string]operation{
		"SigninSendCode":      {http.MethodGet, false, (*Server).signinSendCode},
		"Signin":              {http.MethodGet, false, (*Server).signin},
		"GetUser":             {http.MethodGet, true, (*Server).getUser},
		"UpdateUser":          {http.MethodGet, true, (*Server).updateUser},
		"UpdateUserUUID":      {http.MethodGet, true, (*Server).updateUserUUID},
		"GetMeetingList":      {http.MethodGet, true, (*Server).getMeetingList},
		"JoinMeeting":         {http.MethodGet, true, (*Server).joinMeeting},
		"GetUserMeeting":      {http.MethodGet, true, (*Server).getUserMeeting},
		"CreateMeeting":       {http.MethodPost, true, (*Server).createMeeting},
		"UpdateMeeting":       {http.MethodPost, true, (*Server).updateMeeting},
		"GetMeeting":          {http.MethodGet, true, (*Server).getMeeting},
		"GetFS":               {http.MethodGet, true, (*Server).getFS},
		"GetTURNCredential":   {http.MethodGet, true, (*Server).getTURNCredential},
		"AllowMember":         {http.MethodGet, true, (*Server).allowMember},
		"DisallowMember":      {http.MethodGet, true, (*Server).disallowMember},
		"AssignCoHost":        {http.MethodGet, true, (*Server).assignCoHost},
		"RevokeCoHost":        {http.MethodGet, true, (*Server).revokeCoHost},
		"RaiseHand":           {http.MethodGet, true, (*Server).raiseHand},
		"SyncScreen":          {http.MethodGet, true, (*Server).syncScreen},
		"UpdateVideoDisabled": {http.MethodGet, true, (*Server).updateVideoDisabled},
	}
}

// serveAPI answers "/parlavo/http/<Operation>". Log lines name the operation
// and the status only: queries carry tokens.
func (s *Server) serveAPI(w http.ResponseWriter, r *http.Request, selfAddr string) {
	name := strings.TrimPrefix(r.URL.Path, "/parlavo/http/")
	op, ok := s.ops[name]
	var reply any
	var err error
	switch {
	case !ok:
		err = refuse(http.StatusNotFound, "Unknown operation")
		name = "?"
	case r.Method != op.method:
		err = refuse(http.StatusMethodNotAllowed, name+" expects "+op.method)
	default:
		c := &call{r: r, query: r.URL.Query(), selfAddr: selfAddr}
		if op.signedIn {
			c.user, err = s.authenticate(c.query.Get("Token"))
		}
		if err == nil {
			reply, err = op.serve(s, c)
		}
	}
	status := http.StatusOK
	var body []byte
	contentType := "text/plain; charset=utf-8"
	if err != nil {
		var refusal *apiError
		if errors.As(err, &refusal) {
			status, body = refusal.Status, []byte(refusal.Text)
		} else {
			s.log.Printf("%s: internal error: %v", name, err)
			status, body = http.StatusInternalServerError, []byte("Internal server error")
		}
	} else if text, isText := reply.(textReply); isText {
		body = []byte(text)
	} else {
		body, err = encodeJSON(reply)
		if err != nil {
			status, body = http.StatusInternalServerError, []byte("Internal server error")
		} else {
			contentType = "application/json"
		}
	}
	s.log.Printf("%s %s -> %d", r.Method, name, status)
	w.Header().Set("Content-Type", contentType)
	w.Header().Set("Cache-Control", "no-store")
	w.WriteHeader(status)
	w.Write(body)
}

// encodeJSON encodes without HTML escaping, so texts travel as typed.
func encodeJSON(v any) ([]byte, error) {
	var buf bytes.Buffer
	enc := json.NewEncoder(&buf)
	enc.SetEscapeHTML(false)
	if err := enc.Encode(v); err != nil {
		return nil, err
	}
	return bytes.TrimSuffix(buf.Bytes(), []byte("\n")), nil
}

// authenticate maps a sign-in token to its user.
func (s *Server) authenticate(token string) (UserRecord, error) {
	if token == "" {
		return UserRecord{}, refuse(http.StatusUnauthorized, "Not signed in")
	}
	u, err := s.store.UserBySession(hashSecret(token))
	if errors.Is(err, errNotFound) {
		return u, refuse(http.StatusUnauthorized, "Sign-in expired or invalid, please sign in again")
	}
	return u, err
}

// queryInt reads a decimal integer query value; ok is false when it is empty.
func queryInt(q url.Values, key string) (value int64, ok bool, err error) {
	text := strings.TrimSpace(q.Get(key))
	if text == "" {
		return 0, false, nil
	}
	value, err = strconv.ParseInt(text, 10, 64)
	if err != nil {
		return 0, false, badRequest("Invalid " + key)
	}
	return value, true, nil
}

// readJSONBody decodes a POST body of at most 1 MiB holding exactly one
// JSON value (white space may follow it, nothing else).
func readJSONBody(r *http.Request, v any) error {
	return decodeJSONBody(http.MaxBytesReader(nil, r.Body, 1<<20), v)
}

func decodeJSONBody(body io.Reader, v any) error {
	dec := json.NewDecoder(body)
	if err := dec.Decode(v); err != nil {
		return badRequest("Invalid JSON body")
	}
	if _, err := dec.Token(); err != io.EOF {
		return badRequest("Invalid JSON body")
	}
	return nil
}
