package main

// Wire records. Field order follows the client's record tables, since the
// client keeps JSON member order when it sends a record back.

// MeetingRecord is a meeting as the client reads and sends it.
type MeetingRecord struct {
	ID                int64  `json:"ID"`
	UserID            int64  `json:"UserID"`
	MinutesUserID     int64  `json:"MinutesUserID"`
	IsAudienceDefault int    `json:"IsAudienceDefault"`
	Topic             string `json:"Topic"`
	Description       string `json:"Description"`
	Minutes           string `json:"Minutes"`
	Code              string `json:"Code"`
	SFU               string `json:"SFU"`
	TURN              string `json:"TURN"`
	BeginAt           int64  `json:"BeginAt"`
	EndAt             int64  `json:"EndAt"`
	Recurring         int    `json:"Recurring"`

	// pendingRecorder is the recorder's address while it has no account;
	// MinutesUserID is 0 until that address signs in.
	pendingRecorder string
}

// UserRecord is an account as GetUser and friends answer it.
type UserRecord struct {
	ID    int64  `json:"ID"`
	Email string `json:"Email"`
	Name  string `json:"Name"`
	UUID  string `json:"UUID"`
}

// OwnerRecord is the GetUserMeeting answer: the owner of a personal code with
// the servers of the personal room.
type OwnerRecord struct {
	ID    int64  `json:"ID"`
	Email string `json:"Email"`
	Name  string `json:"Name"`
	UUID  string `json:"UUID"`
	SFU   string `json:"SFU"`
	TURN  string `json:"TURN"`
}

// NewMeetingBody is the CreateMeeting body.
type NewMeetingBody struct {
	IsAudienceDefault int    `json:"IsAudienceDefault"`
	BeginAt           int64  `json:"BeginAt"`
	EndAt             int64  `json:"EndAt"`
	Topic             string `json:"Topic"`
	Description       string `json:"Description"`
	Recurring         int    `json:"Recurring"`
}

// Attendance is one confirmed attendance of a meeting.
type Attendance struct {
	UserID    int64 `json:"UserID"`
	CreatedAt int64 `json:"CreatedAt"`
}

// MeetingDetail is the GetMeeting answer.
type MeetingDetail struct {
	Meeting         MeetingRecord `json:"Meeting"`
	User            UserRecord    `json:"User"`
	MinutesUser     UserRecord    `json:"MinutesUser"`
	MeetingUserList []Attendance  `json:"MeetingUserList"`
	UserList        []UserRecord  `json:"UserList"`
}

// MemberRecord is one participant of a room.
type MemberRecord struct {
	MemberID      string `json:"MemberID"`
	Name          string `json:"Name"`
	IsHost        bool   `json:"IsHost"`
	IsCoHost      bool   `json:"IsCoHost"`
	IsAudience    bool   `json:"IsAudience"`
	VideoDisabled bool   `json:"VideoDisabled"`
}

// MemberListReply is the answer of the in-room operations that change roles.
type MemberListReply struct {
	MemberList      []MemberRecord `json:"MemberList"`
	NewMember       *MemberRecord  `json:"NewMember,omitempty"`
	LeftMember      *MemberRecord  `json:"LeftMember,omitempty"`
	DowngradeMember *MemberRecord  `json:"DowngradeMember,omitempty"`
}

// MemberListSignal is the "member-list" push: the list travels as keys of
// the envelope itself, beside Kind.
type MemberListSignal struct {
	Kind string `json:"Kind"`
	MemberListReply
}

// HandSignal is the "raise-hand" push.
type HandSignal struct {
	Kind       string       `json:"Kind"`
	HandMember MemberRecord `json:"HandMember"`
}

// ChatMessage is one chat line.
type ChatMessage struct {
	Name      string `json:"Name"`
	CreatedAt int64  `json:"CreatedAt"`
	Text      string `json:"Text"`
}

// SessionDescription is an offer or answer as both ends exchange it.
type SessionDescription struct {
	SDP  string `json:"sdp"`
	Type string `json:"type"`
}

// CandidatePayload is a trickled ICE candidate.
type CandidatePayload struct {
	Candidate     string `json:"candidate"`
	SDPMid        string `json:"sdpMid"`
	SDPMLineIndex int    `json:"sdpMLineIndex"`
}

// TrackEntry names one local track of a hosted-mode first offer.
type TrackEntry struct {
	Location  string `json:"location"`
	Mid       string `json:"mid"`
	TrackName string `json:"trackName"`
}

// FirstOfferTracks is the hosted-mode first offer.
type FirstOfferTracks struct {
	SessionDescription SessionDescription `json:"sessionDescription"`
	Tracks             []TrackEntry       `json:"tracks"`
}

// OfferSenders is the hosted-mode push of other members' tracks.
type OfferSenders struct {
	Senders map[string][]string `json:"senders"`
	Offer   SessionDescription  `json:"offer"`
}
